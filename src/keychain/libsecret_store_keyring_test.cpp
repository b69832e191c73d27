// The Keychain on a real Secret Service: a throwaway GNOME Keyring in a
// private D-Bus session (tests/support/with_keyring.sh), checked with the
// desktop's own `secret-tool`. What a Google credential looks like there is
// checked beside the credentials (src/connections/credential_keyring_test.cpp).

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "src/keychain/keychain.h"
#include "src/keychain/libsecret_store.h"
#include "src/keychain/testing/keyring_fixture.h"
#include "tests/support/shell_command.h"

namespace mirel_desktop_lib::keychain {
namespace {

using testing::item_count;
using testing::KeyringTest;
using testing::output_of;
using testing::shown;

TEST_F(KeyringTest, AnUnreachableSecretServiceFailsAndIsAskedAgainOnceItAnswers)
{
    ASSERT_TRUE(mirel::testing::runShell(
        "printf stored | secret-tool store --label=Mirel service com.mirel.desktop.google account gmail"));
    // A process of its own: the bus connection must not exist yet when the
    // address still points nowhere.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::string bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
            ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
            KeychainCache cache(std::make_shared<LibsecretStore>());
            std::string first = shown(keychain_call(cache, "gmail", KeychainOperation::load()));
            ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
            std::string second = shown(keychain_call(cache, "gmail", KeychainOperation::load()));
            std::fprintf(stderr, "[%s] [%s]\n", first.c_str(), second.c_str());
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        "\\[failure: Allow Mirel access to the keyring and retry.\\] \\[text: stored\\]");
}

TEST_F(KeyringTest, DeleteRemovesAndMissingIsFine)
{
    KeychainCache cache(std::make_shared<LibsecretStore>());
    ASSERT_TRUE(keychain_call(cache, "client", KeychainOperation::save("c")));
    ASSERT_TRUE(keychain_call(cache, "client", KeychainOperation::remove()));
    EXPECT_EQ(item_count("client"), 0);
    EXPECT_TRUE(keychain_call(cache, "client", KeychainOperation::remove()));
    KeychainCache fresh(std::make_shared<LibsecretStore>());
    EXPECT_EQ(shown(keychain_call(fresh, "client", KeychainOperation::load())), "none");
    // Bytes that are not UTF-8 are refused on the way in from the keyring.
    ASSERT_TRUE(mirel::testing::runShell(
        "printf '\\377\\376' | secret-tool store --label=Bad service com.mirel.desktop.google account binary"));
    EXPECT_EQ(shown(keychain_call(fresh, "binary", KeychainOperation::load())), "failure: Invalid credential in the keyring.");
}

} // namespace
} // namespace mirel_desktop_lib::keychain

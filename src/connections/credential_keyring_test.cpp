// A Google credential in a real Secret Service: a throwaway GNOME Keyring in a
// private D-Bus session (tests/support/with_keyring.sh), read back with the
// desktop's own `secret-tool`: the text of the item, and one item per account.

#include <gtest/gtest.h>

#include "src/connections/credential.h"
#include "src/keychain/keychain.h"
#include "src/keychain/libsecret_store.h"
#include "src/keychain/testing/keyring_fixture.h"
#include "tests/support/shell_command.h"

namespace mirel_desktop_lib::connections {
namespace {

using keychain::KeychainCache;
using keychain::KeychainOperation;
using keychain::LibsecretStore;
using keychain::keychain_call;
using keychain::testing::item_count;
using keychain::testing::KeyringTest;
using keychain::testing::output_of;
using keychain::testing::shown;

TEST_F(KeyringTest, SavedTextIsWhatSecretToolReads)
{
    KeychainCache cache(std::make_shared<LibsecretStore>());
    const std::string text = R"({"access_token":"a","refresh_token":"r","expires_at":1700000000,"scope":"s","email":"e@x.org"})";
    ASSERT_TRUE(save_credential(cache, "gmail",
        {.access_token = "a", .refresh_token = "r", .expires_at = 1'700'000'000, .scope = "s", .email = "e@x.org"}));
    EXPECT_EQ(output_of("secret-tool lookup service com.mirel.desktop.google account gmail"), text);
    // A fresh cache reads it back from the keyring itself.
    KeychainCache fresh(std::make_shared<LibsecretStore>());
    EXPECT_EQ(shown(keychain_call(fresh, "gmail", KeychainOperation::load())), std::string("text: ") + text);
}

TEST_F(KeyringTest, AnItemMadeElsewhereIsOursAndStaysOne)
{
    ASSERT_TRUE(mirel::testing::runShell(
        "printf old | secret-tool store --label=Other service com.mirel.desktop.google account calendar"));
    KeychainCache cache(std::make_shared<LibsecretStore>());
    EXPECT_EQ(shown(keychain_call(cache, "calendar", KeychainOperation::load())), "text: old");
    ASSERT_TRUE(save_credential(cache, "calendar", {.email = "new@x.org"}));
    EXPECT_EQ(item_count("calendar"), 1);
    EXPECT_EQ(output_of("secret-tool lookup service com.mirel.desktop.google account calendar"),
        R"({"access_token":"","refresh_token":"","expires_at":0,"scope":"","email":"new@x.org"})");
}

} // namespace
} // namespace mirel_desktop_lib::connections

// The Keychain on a real Secret Service: a throwaway GNOME Keyring in a
// private D-Bus session (tests/support/with_keyring.sh), checked with the
// desktop's own `secret-tool`.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "src/connections/credential.h"
#include "src/keychain/keychain.h"
#include "src/keychain/libsecret_store.h"
#include "tests/support/child_harness.h"
#include "tests/support/shell_command.h"

namespace mirel_desktop_lib::keychain {
namespace {

// Standard output of `script`, or "<failed>".
std::string outputOf(const std::string& script)
{
    mirel::testing::TempDir folder;
    if (!mirel::testing::runShell(script + " > out", folder.path()))
        return "<failed>";
    std::ifstream in(folder / "out", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// An answer as one comparable text.
std::string shown(const tl::expected<std::optional<std::string>, std::string>& answer)
{
    if (!answer)
        return "failure: " + answer.error();
    return *answer ? "text: " + **answer : "none";
}

// Items of the account as `secret-tool search --all` lists them: each
// starts with its object path in brackets (the attributes go to stderr).
int itemCount(const std::string& account)
{
    std::istringstream listing(
        outputOf("secret-tool search --all service com.mirel.desktop.google account " + account + " 2>/dev/null"));
    int count = 0;
    for (std::string line; std::getline(listing, line);)
        count += line.starts_with("[/") ? 1 : 0;
    return count;
}

class KeyringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("MIREL_TEST_KEYRING"))
            GTEST_SKIP() << "runs inside tests/support/with_keyring.sh only";
    }
};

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

TEST_F(KeyringTest, SavedTextIsWhatSecretToolReads)
{
    KeychainCache cache(std::make_shared<LibsecretStore>());
    const std::string text = R"({"access_token":"a","refresh_token":"r","expires_at":1700000000,"scope":"s","email":"e@x.org"})";
    ASSERT_TRUE(connections::save_credential(cache, "gmail",
        {.access_token = "a", .refresh_token = "r", .expires_at = 1'700'000'000, .scope = "s", .email = "e@x.org"}));
    EXPECT_EQ(outputOf("secret-tool lookup service com.mirel.desktop.google account gmail"), text);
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
    ASSERT_TRUE(connections::save_credential(cache, "calendar", {.email = "new@x.org"}));
    EXPECT_EQ(itemCount("calendar"), 1);
    EXPECT_EQ(outputOf("secret-tool lookup service com.mirel.desktop.google account calendar"),
        R"({"access_token":"","refresh_token":"","expires_at":0,"scope":"","email":"new@x.org"})");
}

TEST_F(KeyringTest, DeleteRemovesAndMissingIsFine)
{
    KeychainCache cache(std::make_shared<LibsecretStore>());
    ASSERT_TRUE(keychain_call(cache, "client", KeychainOperation::save("c")));
    ASSERT_TRUE(keychain_call(cache, "client", KeychainOperation::remove()));
    EXPECT_EQ(itemCount("client"), 0);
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

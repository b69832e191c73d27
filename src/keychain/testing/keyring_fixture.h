#pragma once
// For the tests on a real Secret Service: a throwaway GNOME Keyring in a
// private D-Bus session (tests/support/with_keyring.sh), read back with the
// desktop's own `secret-tool`.

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <tl/expected.hpp>

#include "tests/support/child_harness.h"
#include "tests/support/shell_command.h"

namespace mirel_desktop_lib::keychain::testing {

// Standard output of `script`, or "<failed>".
inline std::string output_of(const std::string& script)
{
    mirel::testing::TempDir folder;
    if (!mirel::testing::runShell(script + " > out", folder.path()))
        return "<failed>";
    std::ifstream in(folder / "out", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// An answer of the keychain as one comparable text.
inline std::string shown(const tl::expected<std::optional<std::string>, std::string>& answer)
{
    if (!answer)
        return "failure: " + answer.error();
    return *answer ? "text: " + **answer : "none";
}

// Items of the account as `secret-tool search --all` lists them: each
// starts with its object path in brackets (the attributes go to stderr).
inline int item_count(const std::string& account)
{
    std::istringstream listing(
        output_of("secret-tool search --all service com.mirel.desktop.google account " + account + " 2>/dev/null"));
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

} // namespace mirel_desktop_lib::keychain::testing

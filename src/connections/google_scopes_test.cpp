/*
 * Tests the mapping from scope text to capability flags for each service, printing the flags as a
 * four-letter pattern so that each case fits on one line. The cases cover every grant that counts,
 * exact service names, near misses that are no grant, and the white space that separates tokens.
 */
#include <gtest/gtest.h>

#include "src/connections/google_scopes.h"

namespace mirel_desktop_lib::connections {
namespace {

std::string scope(std::string_view short_name)
{
    return std::string(kScopePrefix) + std::string(short_name);
}

// One letter each for read, write, calendars and modify, with '-' when the flag is unset: a Gmail
// grant of gmail.modify prints "rw-m".
std::string flags(const Capabilities& c)
{
    return std::string(c.read ? "r" : "-") + (c.write ? "w" : "-") + (c.calendars ? "c" : "-") + (c.modify ? "m" : "-");
}

TEST(GoogleScopes, CapabilitiesOfEachService)
{
    struct Case {
        const char* service;
        std::string scopes;
        const char* expected;
    };
    // Calendar scopes under "gmail", and the reverse, grant nothing. A tab, U+00A0, U+2003 and
    // runs of spaces all split tokens. A trailing "/", a changed case or a leading "x" breaks the
    // byte-for-byte match.
    const Case cases[] = {
        {"gmail", "openid email " + scope("gmail.send"), "-w--"},
        {"gmail", scope("gmail.modify"), "rw-m"},
        {"gmail", scope("gmail.readonly"), "r---"},
        {"gmail", scope("calendar.readonly") + " " + scope("calendar.events"), "----"},
        {"calendar", scope("calendar.events"), "rw--"},
        {"calendar", scope("calendar.readonly"), "r-c-"},
        {"calendar", scope("calendar.readonly") + "\t" + scope("calendar.events"), "rwc-"},
        {"calendar", scope("gmail.modify"), "----"},
        // The service name is compared exactly.
        {"Gmail", scope("gmail.modify"), "----"},
        {"drive", scope("gmail.modify"), "----"},
        {"gmail", "", "----"},
        // Near misses are no grant.
        {"gmail", scope("gmail.send") + "/", "----"},
        {"gmail", scope("Gmail.send"), "----"},
        {"gmail", "HTTPS://www.googleapis.com/auth/gmail.send", "----"},
        {"gmail", "x" + scope("gmail.send"), "----"},
        // Any Unicode white space separates tokens.
        {"gmail", "openid\u00a0" + scope("gmail.send") + "\u2003email", "-w--"},
        {"gmail", "  " + scope("gmail.readonly") + "  ", "r---"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.service) + " / " + c.scopes);
        EXPECT_EQ(flags(granted_capabilities(c.service, c.scopes)), c.expected);
    }
}

} // namespace
} // namespace mirel_desktop_lib::connections

/*
 * Checks apply_config against a table of messages. Each case starts from screen false and gmail
 * and calendar true, applies one message, and compares all three flags with the expected values.
 */
#include <gtest/gtest.h>

#include "src/notch/access.h"

namespace mirel_desktop_lib::global_access {
namespace {

using nlohmann::json;

TEST(Access, ConfigSetsOnlyTheFlagsItCarriesAsBooleans)
{
    struct Case {
        const char* name;
        json config;
        bool screen, gmail, calendar; // starting from screen false, gmail true, calendar true
    } cases[] = {
        {"screen on, gmail off, calendar unchanged",
            json::parse(R"({"type":"config","globalAccess":{"screenEnabled":true,"services":{"gmail":false}}})"),
            true, false, true},
        {"all three", json::parse(R"({"globalAccess":{"screenEnabled":true,"services":{"gmail":false,"calendar":false}}})"),
            true, false, false},
        {"no globalAccess", json::parse(R"({"type":"config"})"), false, true, true},
        {"non-boolean values are ignored",
            json::parse(R"({"globalAccess":{"screenEnabled":"yes","services":{"gmail":0,"calendar":null}}})"), false,
            true, true},
        {"services not an object", json::parse(R"({"globalAccess":{"services":[false]}})"), false, true, true},
        {"globalAccess not an object", json::parse(R"({"globalAccess":true})"), false, true, true},
        {"not an object", json::parse(R"([1,2])"), false, true, true},
    };
    // Each case gets a fresh Access with gmail and calendar set true, so an expected true shows
    // that the flag was left alone rather than cleared.
    for (const auto& c : cases) {
        Access access;
        access.gmail = true;
        access.calendar = true;
        // For example, in "services not an object" the services lookup gives null, so gmail and
        // calendar stay true.
        apply_config(access, c.config);
        EXPECT_EQ(access.screen.load(), c.screen) << c.name;
        EXPECT_EQ(access.gmail.load(), c.gmail) << c.name;
        EXPECT_EQ(access.calendar.load(), c.calendar) << c.name;
    }
}

} // namespace
} // namespace mirel_desktop_lib::global_access

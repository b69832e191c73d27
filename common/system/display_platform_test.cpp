/*
 * Checks chooseDisplayPlatform against a table of environments, each held in a map that a lambda
 * reads in place of the process environment. Each case gives the QT_QPA_PLATFORM value expected
 * and whether a warning is expected. Which warning sentence is expected is not stored per case but
 * follows from the expected platform, so a case only says whether it warns.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/system/display_platform.h"

namespace mirel {
namespace {

TEST(DisplayPlatform, XwaylandInAWaylandSessionUnlessTheUserChoseAnotherPlatform)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        // The QT_QPA_PLATFORM value expected; nullopt where Qt's own choice or the user's setting
        // stands.
        std::optional<std::string> platform;
        // What it says: nothing, kWaylandPlatformSentence with a platform
        // chosen, else kNoXwaylandSentence.
        bool warns;
    };
    const Case cases[] = {
        {"X11 session: Qt's own choice", {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}, std::nullopt, false},
        {"Wayland with Xwayland", {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}}, "xcb", false},
        {"Wayland named by the session only", {{"DISPLAY", ":1"}, {"XDG_SESSION_TYPE", "wayland"}}, "xcb", false},
        {"the user's X platform stands", {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "w"}, {"QT_QPA_PLATFORM", "xcb"}},
            std::nullopt, false},
        {"the user's offscreen platform wins",
            {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"QT_QPA_PLATFORM", "offscreen"}}, std::nullopt,
            false},
        {"Xwayland where Wayland is asked for",
            {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"QT_QPA_PLATFORM", "wayland"}}, "xcb", true},
        {"Xwayland where a Wayland list is asked for",
            {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"QT_QPA_PLATFORM", "wayland-egl;xcb"}}, "xcb",
            true},
        {"Xwayland where Wayland with options is asked for",
            {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "wayland"}, {"QT_QPA_PLATFORM", "wayland:fixed"}}, "xcb", true},
        {"a list that asks for X first stands",
            {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "w"}, {"QT_QPA_PLATFORM", "xcb;wayland"}}, std::nullopt, false},
        {"Wayland asked for without Xwayland: said, and Wayland it is",
            {{"WAYLAND_DISPLAY", "wayland-0"}, {"QT_QPA_PLATFORM", "wayland"}}, std::nullopt, true},
        {"an empty platform is no choice", {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "w"}, {"QT_QPA_PLATFORM", ""}},
            "xcb", false},
        {"no Xwayland: said, and Wayland it is", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ""}}, std::nullopt,
            true},
        {"no display at all", {{"XDG_SESSION_TYPE", "wayland"}}, std::nullopt, false},
        {"nothing set", {}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        // Labels any failure below with the case's name, since one test walks every case.
        SCOPED_TRACE(c.name);
        // Names missing from the map give null, as an unset variable would; a name set to "" gives
        // an empty string, so the "an empty platform is no choice" case depends on
        // chooseDisplayPlatform itself treating it as unset.
        auto choice = chooseDisplayPlatform([&c](const char* name) -> const char* {
            auto found = c.environment.find(name);
            return found == c.environment.end() ? nullptr : found->second.c_str();
        });
        EXPECT_EQ(choice.platform, c.platform);
        // The expected sentence follows from the expected platform. For example, "Xwayland where
        // Wayland is asked for" expects "xcb" and warns, so it expects kWaylandPlatformSentence.
        // "no Xwayland" expects no platform, so it expects kNoXwaylandSentence.
        const char* said = choice.platform ? kWaylandPlatformSentence : kNoXwaylandSentence;
        EXPECT_EQ(choice.warning, c.warns ? std::optional<std::string>(said) : std::nullopt);
    }
}

} // namespace
} // namespace mirel

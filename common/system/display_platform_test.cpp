#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/system/display_platform.h"

namespace mirel {
namespace {

TEST(DisplayPlatform, XwaylandInAWaylandSessionUnlessTheUserChoseAPlatform)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        std::optional<std::string> platform;
        bool warns;
    };
    const Case cases[] = {
        {"X11 session: Qt's own choice", {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}, std::nullopt, false},
        {"Wayland with Xwayland", {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}}, "xcb", false},
        {"Wayland named by the session only", {{"DISPLAY", ":1"}, {"XDG_SESSION_TYPE", "wayland"}}, "xcb", false},
        {"the user's platform wins",
            {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"QT_QPA_PLATFORM", "wayland"}}, std::nullopt, false},
        {"an empty platform is no choice", {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "w"}, {"QT_QPA_PLATFORM", ""}},
            "xcb", false},
        {"no Xwayland: said, and Wayland it is", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ""}}, std::nullopt,
            true},
        {"no display at all", {{"XDG_SESSION_TYPE", "wayland"}}, std::nullopt, false},
        {"nothing set", {}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto choice = chooseDisplayPlatform([&c](const char* name) -> const char* {
            auto found = c.environment.find(name);
            return found == c.environment.end() ? nullptr : found->second.c_str();
        });
        EXPECT_EQ(choice.platform, c.platform);
        EXPECT_EQ(choice.warning, c.warns ? std::optional<std::string>(kNoXwaylandSentence) : std::nullopt);
    }
}

} // namespace
} // namespace mirel

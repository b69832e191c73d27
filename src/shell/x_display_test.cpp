/*
 * Tests both halves of the X display check. x_display_in_use reads a table of environments through
 * a lookup lambda over a map. check_x_display_answers runs against a real Xvfb server, a display
 * that takes connections but never answers, a display number with nothing behind it, and an empty
 * name. Each row is traced by its name, so a failure points at its case.
 */
#include "src/shell/x_display.h"

#include <map>

#include <gtest/gtest.h>

#include "src/sentences.h"
#include "tests/support/silent_display.h"
#include "tests/support/xvfb.h"

namespace mirel_desktop_lib::shell {
namespace {

using namespace std::chrono_literals;

TEST(XDisplay, QtsXPlatformIsAskedAboutOnlyWhereQtUsesIt)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        bool offscreenWithoutDisplay;
        std::optional<std::string> display;
    };
    // The last three rows tell apart an absent DISPLAY and offscreen. With no variables at all,
    // the answer is nullopt only when offscreenWithoutDisplay is true, and otherwise an empty
    // name. An explicit xcb platform gives the empty name even then.
    const Case cases[] = {
        {"an X session", {{"DISPLAY", ":1"}, {"XDG_SESSION_TYPE", "x11"}}, false, ":1"},
        {"X named", {{"DISPLAY", ":1"}, {"QT_QPA_PLATFORM", "xcb"}}, false, ":1"},
        {"X named with its options", {{"DISPLAY", ":1"}, {"QT_QPA_PLATFORM", "xcb:nograb"}}, true, ":1"},
        {"Xwayland, named by the program", {{"DISPLAY", ":1"}, {"WAYLAND_DISPLAY", "w"}, {"QT_QPA_PLATFORM", "xcb"}},
            false, ":1"},
        {"X with another platform after it", {{"DISPLAY", ":1"}, {"QT_QPA_PLATFORM", "xcb;offscreen"}}, false,
            std::nullopt},
        {"offscreen named", {{"DISPLAY", ":1"}, {"QT_QPA_PLATFORM", "offscreen"}}, false, std::nullopt},
        {"Wayland without Xwayland", {{"WAYLAND_DISPLAY", "w"}}, false, std::nullopt},
        {"a Wayland session named", {{"XDG_SESSION_TYPE", "wayland"}}, false, std::nullopt},
        {"no display, the page bridge offscreen", {}, true, std::nullopt},
        {"no display, the controller page on X", {}, false, ""},
        {"X named without a display", {{"QT_QPA_PLATFORM", "xcb"}}, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto display = x_display_in_use(
            [&c](const char* name) -> const char* {
                auto found = c.environment.find(name);
                return found == c.environment.end() ? nullptr : found->second.c_str();
            },
            c.offscreenWithoutDisplay);
        EXPECT_EQ(display, c.display);
    }
}

TEST(XDisplay, ADisplayThatCannotBeReachedOrDoesNotAnswerIsSaid)
{
    auto server = mirel::testing::XvfbServer::start({{640, 480}});
    // Without Xvfb on the machine the test is skipped, not failed.
    if (!server)
        GTEST_SKIP() << "Xvfb is not available";
    mirel::testing::SilentDisplay silent;
    ASSERT_FALSE(silent.display().empty());
    struct Case {
        const char* name;
        std::string display;
        std::chrono::seconds limit; // long where it only catches a hang
        std::optional<std::string> failure;
    };
    // The silent display gets a 1 s limit, so its sentence carries the 1 that
    // check_x_display_answers gets by cutting the limit to whole seconds.
    const Case cases[] = {
        {"a server", server->display(), 60s, std::nullopt},
        {"nothing there", ":64999", 60s, sentences::x_display_unreachable(":64999")},
        {"a server that never answers", silent.display(), 1s, sentences::x_display_silent(silent.display(), 1)},
        {"no display named", "", 60s, sentences::no_x_display_named()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto answered = check_x_display_answers(c.display, c.limit);
        // A success becomes nullopt and a failure its sentence, so one comparison covers both.
        EXPECT_EQ(answered ? std::nullopt : std::optional(answered.error()), c.failure);
    }
}

} // namespace
} // namespace mirel_desktop_lib::shell

// The application in front, read from the window manager's facts, or
// without one from where the X input focus is.

#include <gtest/gtest.h>

#include "native/notch/platform/x11/X11ActiveWindow.h"

namespace mirel::notch {
namespace {

TEST(PreviousApplication, TheManagersActiveWindowOrWithoutOneTheFocusedWindow)
{
    // Each case gives its name, the facts as read from the server, and the frontmost application
    // expected, which is none when no window is in front.
    struct Case {
        const char* name;
        ActiveWindowFacts facts;
        std::optional<PanelHost::Frontmost> frontmost;
    };
    // The program's own windows; a token found among them marks the front one as this program's.
    const std::vector<ApplicationToken> ours = {0x600001, 0x600007};
    // The cases cover both values of `windowManager`: with a manager only `active` counts, even
    // when `focused` is set, and without one only `focused` counts, so a leftover `active` alone
    // gives none.
    const std::vector<Case> cases = {
        // A stale active window left on the root by a manager that has gone.
        {"no window manager, the focus following the pointer", {.windowManager = false, .active = 0x400002},
            std::nullopt},
        {"no window manager, another application's window focused",
            {.windowManager = false, .active = 0x400002, .focused = 0x400009},
            PanelHost::Frontmost{.token = 0x400009, .isThisProgram = false}},
        {"no window manager, our own panel focused", {.windowManager = false, .focused = 0x600001},
            PanelHost::Frontmost{.token = 0x600001, .isThisProgram = true}},
        {"a manager's active window, whatever has the focus",
            {.windowManager = true, .active = 0x400002, .focused = 0x600001},
            PanelHost::Frontmost{.token = 0x400002, .isThisProgram = false}},
        {"a manager with no active window", {.windowManager = true, .active = 0}, std::nullopt},
        {"another application's window", {.windowManager = true, .active = 0x400002},
            PanelHost::Frontmost{.token = 0x400002, .isThisProgram = false}},
        {"our own panel", {.windowManager = true, .active = 0x600007},
            PanelHost::Frontmost{.token = 0x600007, .isThisProgram = true}},
    };
    for (const auto& c : cases) {
        // Names the case in any failure reported inside the loop body.
        SCOPED_TRACE(c.name);
        auto got = frontmostFromFacts(c.facts, ours);
        // A mismatch here ends the whole test, so the comparisons below never read an empty
        // expected value.
        ASSERT_EQ(got.has_value(), c.frontmost.has_value());
        if (got) {
            EXPECT_EQ(got->token, c.frontmost->token);
            EXPECT_EQ(got->isThisProgram, c.frontmost->isThisProgram);
        }
    }
}

} // namespace
} // namespace mirel::notch

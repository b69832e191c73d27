#include <gtest/gtest.h>

#include "native/notch/KeyboardHandOver.h"
#include "native/notch/testing/ModelHarness.h"

namespace mirel::notch {
namespace {

using Frontmost = PanelHost::Frontmost;
using testing::RecordingPanel;

// The hand-over as the widget drives it: opening and closing set `open`
// around the calls as the controller does.
struct HandOver {
    RecordingPanel panel;
    bool open = false;
    KeyboardHandOver keyboard{panel, [this] { return open; }};

    void openWidget()
    {
        keyboard.widgetOpens();
        open = true;
    }
    void closeWidget()
    {
        open = false;
        keyboard.widgetClosed();
    }
};

// The widget opens over window 10; the user then moves to another window
// and clicks the widget again: closing hands the keyboard to the window
// they came back from, and to the one it opened over only when they came
// back from none of another program's.
TEST(KeyboardHandOver, ClosingHandsTheKeyboardToTheWindowTheUserCameBackFrom)
{
    struct Case {
        const char* what;
        std::optional<Frontmost> cameBackFrom;
        std::vector<ApplicationToken> activated;
    };
    const Case cases[] = {
        {"another program's window", Frontmost{.token = 20, .isThisProgram = false}, {20}},
        // A Wayland window, which X does not see: the compositor hands the
        // keyboard back to it once the widget's window goes.
        {"no window X knows", std::nullopt, {}},
        {"a window of the widget's own", Frontmost{.token = 30, .isThisProgram = true}, {10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HandOver h;
        h.panel.frontmost = Frontmost{.token = 10, .isThisProgram = false};
        h.openWidget();
        h.panel.frontmost = c.cameBackFrom;
        h.keyboard.keyboardComesBack();
        h.panel.active = true;
        h.closeWidget();
        EXPECT_EQ(h.panel.activated, c.activated);
        // Closed, the widget has nothing to come back to: the window the
        // keyboard went back to is still the one a menu hands it back to.
        h.panel.frontmost = Frontmost{.token = 40, .isThisProgram = false};
        h.keyboard.keyboardComesBack();
        h.keyboard.menuClosedWithNothingChosen();
        EXPECT_EQ(h.panel.keyboardReturned, c.activated);
    }
}

// The menu panel opened over window 10, or over the open widget that had
// taken the keyboard from it, closes with nothing chosen: the keyboard
// goes back to window 10. Opened over none, or once the widget opened
// again, nothing is handed back.
TEST(KeyboardHandOver, TheMenuPanelClosedWithNothingChosenReturnsTheKeyboard)
{
    struct Case {
        const char* what;
        bool widgetOpen;
        std::optional<Frontmost> atTheMenu; // what the window manager names active as the menu opens
        bool openedAgain; // the widget opens once the menu is up
        std::vector<ApplicationToken> returned;
    };
    const Case cases[] = {
        {"over window 10", false, Frontmost{.token = 10, .isThisProgram = false}, false, {10}},
        {"over the widget, the manager naming none", true, std::nullopt, false, {10}},
        {"over the widget, the manager naming it", true, Frontmost{.token = 30, .isThisProgram = true}, false, {10}},
        {"over no window", false, std::nullopt, false, {}},
        {"the widget opened again", false, Frontmost{.token = 10, .isThisProgram = false}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HandOver h;
        h.panel.frontmost = Frontmost{.token = 10, .isThisProgram = false};
        if (c.widgetOpen)
            h.openWidget();
        h.panel.frontmost = c.atTheMenu;
        h.panel.active = true;
        int closed = 0;
        h.keyboard.menuOpens([&] {
            ++closed;
            h.closeWidget();
        });
        EXPECT_EQ(closed, 1);
        // The menu has the keyboard: closing the widget under it hands
        // nothing back.
        EXPECT_TRUE(h.panel.activated.empty());
        if (c.openedAgain)
            h.openWidget();
        h.keyboard.menuClosedWithNothingChosen();
        EXPECT_EQ(h.panel.keyboardReturned, c.returned);
    }
}

// A window of the program's own (a dialog) takes the screen: the window the
// widget opened over is forgotten, and closing hands nothing back.
TEST(KeyboardHandOver, ADialogOfTheProgramLeavesNothingToHandBack)
{
    HandOver h;
    h.panel.frontmost = Frontmost{.token = 10, .isThisProgram = false};
    h.openWidget();
    h.keyboard.forget();
    h.panel.active = true;
    h.closeWidget();
    h.keyboard.menuClosedWithNothingChosen();
    EXPECT_TRUE(h.panel.activated.empty());
    EXPECT_TRUE(h.panel.keyboardReturned.empty());
}

} // namespace
} // namespace mirel::notch

#pragma once
// Where the keyboard goes back to when the widget lets it go: the window the
// user was in before the widget (or its menu panel) took it. The widget
// opening over a window remembers that window; the user clicking the open
// widget from another window remembers that one instead; closing the widget
// hands the keyboard back to it, and so does the menu panel closed with
// nothing chosen while the widget is closed. Windows of the program itself
// are never remembered.
//
// Plain state on the GUI thread, handed the panel it asks and whether the
// widget is open now.

#include <functional>
#include <optional>

#include "native/notch/PanelHost.h"

namespace mirel::notch {

class KeyboardHandOver {
public:
    KeyboardHandOver(PanelHost& panel, std::function<bool()> widgetOpen);

    // The widget is about to open: unless it is open already, the window
    // that has the keyboard now is where closing hands it back.
    void widgetOpens();
    // The user brings the keyboard back to the open widget (a click on it)
    // from another window: that window, the one they were last in, is where
    // closing hands the keyboard back, not the one the widget opened over.
    void keyboardComesBack();
    // The widget closed: the keyboard goes back where it came from, while
    // the program still has it.
    void widgetClosed();
    // A window of the program's own takes the screen: nothing is handed back.
    void forget() { last_.reset(); }
    // The menu panel opens; `closeWidget` closes the widget under it, which
    // hands nothing back (the menu has the keyboard now). The window the
    // user was in is the one the window manager names as the menu opens,
    // or, over the open widget, the one the widget would have handed the
    // keyboard back to: the window manager may name none, or the widget's.
    void menuOpens(const std::function<void()>& closeWidget);
    // The menu panel closed with nothing chosen in it: the keyboard goes
    // back to the window the user was in before the menu, unless the widget
    // is open and has it.
    void menuClosedWithNothingChosen();

private:
    // The frontmost application unless it is this program; none when there
    // is no frontmost application.
    void rememberFrontmost();

    PanelHost& panel_;
    std::function<bool()> widgetOpen_;
    std::optional<ApplicationToken> last_;
};

} // namespace mirel::notch

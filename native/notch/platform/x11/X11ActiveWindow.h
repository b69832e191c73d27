#pragma once
// The application the widget hands the keyboard back to on X11: the
// window manager's active window before the widget opened, activated again
// through the window manager when the widget closes. Without a window
// manager, the window that held the X input focus: programs move it
// themselves there, and the pointer may rest on another window, which the
// keyboard would follow were it given back to nobody.

#include <algorithm>
#include <optional>
#include <vector>

#include "native/notch/PanelHost.h"

namespace mirel::notch {

// What the root window's properties say: whether a window manager that
// follows the desktop conventions runs, and its active window (0 for none);
// without one, the window that holds the input focus (0 when the focus
// follows the pointer or is nowhere).
struct ActiveWindowFacts {
    bool windowManager = false;
    ApplicationToken active = 0;
    ApplicationToken focused = 0;
};

// The frontmost application from those facts; `ours` are the windows of
// this program.
inline std::optional<PanelHost::Frontmost> frontmostFromFacts(
    const ActiveWindowFacts& facts, const std::vector<ApplicationToken>& ours)
{
    const ApplicationToken front = facts.windowManager ? facts.active : facts.focused;
    if (front == 0)
        return std::nullopt;
    bool isThisProgram = std::find(ours.begin(), ours.end(), front) != ours.end();
    return PanelHost::Frontmost{.token = front, .isThisProgram = isThisProgram};
}

// Reads the facts from the X server; none without an X connection.
ActiveWindowFacts readActiveWindowFacts();
// Asks the window manager (or the compositor) to activate `window`, and
// nothing more.
void askForActivation(ApplicationToken window);
// Asks the window manager to activate `window`, and gives it the keyboard.
void requestActivation(ApplicationToken window);
// Gives `window` (one on the screen) the keyboard, whatever the window
// manager last chose; whether it holds it now.
void takeInputFocus(ApplicationToken window);
bool holdsInputFocus(ApplicationToken window);
// With no window manager, what a click would do under one: when one of
// `ours` holds the keyboard, the top-level window under the pointer gets
// it, and when none is there (the bare root) the keyboard follows the
// pointer. Nothing when the keyboard is elsewhere or the window is ours.
void giveKeyboardToWindowUnderPointer(const std::vector<ApplicationToken>& ours);

} // namespace mirel::notch

#pragma once
// What a whole-program test works with in a nested session: the compositor
// nested in a private X server, the keyboard and mouse of that outer server
// (whose screen the compositor's window fills: what a user types at the
// session), an X client of the session and a connection to its Xwayland.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "tests/support/nested_desktop.h"
#include "tests/support/xvfb.h"
// Last: it brings Xlib's macros.
#include "tests/support/x11_desk.h"

namespace mirel::testing {

// Starts a private X server of `size` and the compositor of `kind` in it;
// why the session cannot run here (the test skips then), or empty once both
// run.
std::string startNestedDesktop(NestedDesktop::Kind kind, NestedDesktop::Size size,
    std::unique_ptr<XvfbServer>& outer, std::unique_ptr<NestedDesktop>& session);

// The name of a test of the desktop of `kind`: the desktop's, without
// spaces.
std::string desktopName(const ::testing::TestParamInfo<NestedDesktop::Kind>& desktop);

// Opens the outer server's keyboard and mouse, the session's X client and a
// display on its Xwayland, with the session's XAUTHORITY set for them.
// Failures are gtest's fatal ones: call it under ASSERT_NO_FATAL_FAILURE.
void openTheSessionsXClient(const NestedDesktop& session, const std::string& outerDisplay,
    std::optional<X11Desk>& keyboard, std::optional<X11Desk>& desk, Display*& display);

// Closes what `openTheSessionsXClient` opened for the display and unsets
// XAUTHORITY.
void closeTheSessionsXClient(Display*& display);

// Types `text` at the session; whether the X client got it all.
bool typedIntoTheDesk(X11Desk& keyboard, X11Desk& desk, const std::string& text);

// Keeps what `screen` shows for a reader of the run, as
// <build folder>/<folder>/<desktop>-<name>.png.
void keepPicture(X11Desk& screen, const std::string& folder, NestedDesktop::Kind desktop, const std::string& name);

// Clicks the X client at (x, y), as a user would once it shows, until it
// has the keyboard; false when it has not within half a minute.
bool deskTakesTheKeyboard(X11Desk& keyboard, X11Desk& desk, int x, int y);

// A 32-bit property of `window` holding one value of `type`; none when the
// window has no such property.
std::optional<unsigned long> windowProperty(Display* display, ::Window window, const char* name, Atom type);

// An icon a window carries for the desktop's switcher and top bar
// (`_NET_WM_ICON`): its size, and whether any of its pixels shows.
struct CarriedIcon {
    unsigned long width = 0;
    unsigned long height = 0;
    bool drawn = false;
};
// Every icon `window` carries; none when it carries no `_NET_WM_ICON`, or
// one that is cut short.
std::vector<CarriedIcon> windowIcons(Display* display, ::Window window);

// The window's class (WM_CLASS) as "instance.Class", none when it has none.
std::optional<std::string> windowClass(Display* display, ::Window window);

// Whether the compositor's active window belongs to `process`: for the
// widget program, its window that holds the keyboard for the widget or
// for one of its menus.
bool activeWindowIsOf(Display* display, pid_t process);

// Asks the window manager to maximise `window`, or to make it no longer
// maximised, as a pager does.
void askToMaximise(Display* display, ::Window window, bool maximised);

} // namespace mirel::testing

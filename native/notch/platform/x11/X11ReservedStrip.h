#pragma once
// Keeps the windows a window manager manages out of the strip along the
// top of the screen where a floating window of ours stands (the status
// button): a maximised window's title bar, its close button at the right
// end, would otherwise lie under the button, whose window is out of the
// window manager's hands and takes every click there. Such a window cannot
// reserve room itself (window managers read the desktop conventions'
// struts only from windows they manage), so a managed window of its own,
// a dock that shows nothing and takes no input, reserves it
// (`_NET_WM_STRUT_PARTIAL`, which GNOME Shell, KWin, openbox and xfwm4
// honour) from the screen's top edge down to the floating window's bottom,
// across the floating window's width, for as long as the floating window
// shows. Does nothing off X11, under a window manager that does not list
// the strut among what it supports (Weston's, which would give the dock
// the keyboard as it shows), and on a screen with another above it, where
// a top strut would reserve that screen's column too.

class QWidget;

namespace mirel::notch {

// For the life of `window`.
void reserveStripAbove(QWidget& window);

} // namespace mirel::notch

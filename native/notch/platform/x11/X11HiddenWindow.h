#pragma once
// A window of the program's that the window manager manages and that shows
// nothing: one pixel in the screen's corner whose bounding and input shapes
// are empty, so it neither shows nor takes the pointer, of the program's
// class (WM_CLASS, as Qt names its windows, which the desktop files it by)
// and with its icon, placed where it is made rather than where the window
// manager would place a new window. The widget keeps two: the one that
// takes the keyboard for it under Xwayland, and the dock that reserves the
// status button's strip.

// Xlib's connection, declared as Xlib does, so that Qt's headers may come
// after this one.
struct _XDisplay;

namespace mirel::notch {

// Made, not mapped (its X id); `takesKeyboard`: whether the window manager
// may give it the keyboard (the ICCCM's input hint).
unsigned long makeHiddenWindow(_XDisplay* display, bool takesKeyboard);

} // namespace mirel::notch

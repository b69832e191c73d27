#pragma once
// The X window that brings the keyboard to Xwayland. A Wayland compositor
// sends keys to Xwayland only while one of the X windows it manages is
// active, and the widget's own window is not one of those (it is out of
// the window manager's hands). Asking X for the focus of that window does
// not help: KWin then counts no X window as active and Xwayland gets no key
// at all. So the widget keeps a window the compositor does manage, with no
// frame, no pixels and no input, out of task bars, pagers and window
// switchers each time it shows, and asks the compositor to activate it
// while the widget wants the typing; the widget's keyboard grab then sends
// the keys that reach Xwayland to the widget. Withdrawn, the compositor
// hands the keyboard back to the window it had before.

namespace mirel::notch {

class XwaylandFocusAnchor {
public:
    XwaylandFocusAnchor() = default;
    ~XwaylandFocusAnchor();
    XwaylandFocusAnchor(const XwaylandFocusAnchor&) = delete;
    XwaylandFocusAnchor& operator=(const XwaylandFocusAnchor&) = delete;

    // Shows the window (made the first time) and asks for it to be active;
    // true when it was not shown before.
    bool activate();
    // Shows the window without asking for it to be active, nor letting the
    // compositor activate it as it maps it: ready to be activated at once.
    void show();
    // Takes the window off the screen; the compositor then activates
    // another window.
    void withdraw();
    // The window, 0 before it was made.
    unsigned long window() const { return window_; }

private:
    unsigned long window_ = 0;
    bool shown_ = false;
};

} // namespace mirel::notch

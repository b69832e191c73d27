#pragma once
// The keyboard for the widget's window under Xwayland. The window is out of
// the window manager's hands (override-redirect), and the Wayland
// compositor's X11 window manager does not let an X client move the input
// focus by itself: it puts the focus back on the window it chose as soon as
// ours takes it, so the typing goes on reaching the window behind. What it
// leaves alone is an active keyboard grab. Under Xwayland the widget holds
// the keyboard that way while it wants the typing, and lets go when it
// closes, on Escape, or when the pointer is pressed outside it; on X11 the
// focus request alone does, and nothing here happens.

#include <QObject>
#include <QWidget>

namespace mirel::notch {

// Whether the X server is Xwayland: its screens are named "XWAYLAND…".
bool runningOnXwayland();

class XwaylandKeyboard final : public QObject {
public:
    // `window`: the top-level window that takes the keyboard.
    explicit XwaylandKeyboard(QWidget& window);
    ~XwaylandKeyboard() override;

    // Holds the keyboard for the window, under Xwayland only.
    void hold();
    void release();
    // Whether the X server is Xwayland's, where the keyboard is held.
    bool applies() const { return xwayland_; }
    // Whether the widget wants the keyboard held (it may be waiting for
    // its window to appear, or for a menu of ours to close).
    bool held() const { return wanted_; }

protected:
    // A menu of ours takes the keyboard with a grab of its own and ends it
    // when it closes, which would end ours too: held, it is taken again.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void grab(int attempts = 0);

    QWidget& window_;
    bool xwayland_;
    bool wanted_ = false;
};

} // namespace mirel::notch

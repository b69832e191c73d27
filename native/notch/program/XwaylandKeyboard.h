#pragma once
// The keyboard for the widget's window under Xwayland. The window is out of
// the window manager's hands (override-redirect), and the Wayland
// compositors' X11 window managers do not let an X client move the input
// focus by itself: Weston puts the focus back on the window it chose as
// soon as ours takes it, and KWin then stops sending Xwayland any key. Keys
// reach Xwayland only while a window the compositor manages is active:
// the widget's anchor window (XwaylandFocusAnchor) is activated for that,
// and an active keyboard grab, which the compositors leave alone, sends
// those keys to the widget. The widget holds the keyboard that way while it
// wants the typing, and lets go when it closes, on Escape, or when the
// pointer is pressed outside it; on X11 the focus request alone does, and
// nothing here happens.

#include <optional>

#include <QObject>
#include <QWidget>

#include "native/notch/program/XwaylandFocusAnchor.h"

namespace mirel::notch {

// Whether the X server is Xwayland: its screens are named "XWAYLAND…".
bool runningOnXwayland();

class XwaylandKeyboard final : public QObject {
public:
    // `window`: the top-level window that takes the keyboard.
    explicit XwaylandKeyboard(QWidget& window);
    ~XwaylandKeyboard() override;

    // Holds the keyboard for the window, under Xwayland only. Asked again
    // while held, it asks the compositor again: a Wayland window may have
    // taken the keyboard from Xwayland meanwhile, which X never tells.
    void hold();
    void release();
    // Whether the X server is Xwayland's, where the keyboard is held.
    bool applies() const { return xwayland_; }
    // Whether the hold takes the place of asking X for the focus: under a
    // compositor that activates the anchor window (not Weston, which
    // neither hands the keyboard back when it goes nor needs it).
    bool replacesFocusRequest() const { return xwayland_ && anchored_.value_or(true); }
    // Whether the widget wants the keyboard held (it may be waiting for
    // its window to appear, or for a menu of ours to close).
    bool held() const { return wanted_; }
    // The anchor window, which is this program's too; 0 before it is made.
    unsigned long anchorWindow() const { return anchor_.window(); }

protected:
    // A menu of ours takes the keyboard with a grab of its own and ends it
    // when it closes, which would end ours too: held, it is taken again. A
    // dialog of ours shown takes the keyboard from the widget.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void grab(int attempts = 0);
    // Asks for the anchor's activation again, a moment apart, while it is
    // not the active window, until `attemptsLeft` runs out or another
    // window becomes active after it was (`wasActive`).
    void activateAgain(int attemptsLeft, bool wasActive);

    QWidget& window_;
    bool xwayland_;
    // Whether the anchor is used; known from the first hold on.
    std::optional<bool> anchored_;
    bool wanted_ = false;
    XwaylandFocusAnchor anchor_;
};

} // namespace mirel::notch

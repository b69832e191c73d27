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
// wants the typing, and lets go when it closes, on Escape, when the
// pointer is pressed outside it, or when the keys go to another window
// after they reached the widget (the compositor names another active
// window: a click on a Wayland window, which X never hears of); on X11
// the focus request alone does, and nothing here happens. Qt hears from
// here whether the keys reach the widget's window (XwaylandWindowFocus),
// and the prompt field shows it.

#include <optional>

#include <QObject>
#include <QWidget>

#include "native/notch/platform/x11/X11ActiveWindowWatch.h"
#include "native/notch/platform/xwayland/XwaylandFocusAnchor.h"
#include "native/notch/platform/xwayland/XwaylandWindowFocus.h"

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
    // The widget may want the keyboard in a moment (the double tap's
    // second press is down): the anchor shows already, not yet active, so
    // that by the time it is asked to be active the compositor has tied it
    // to its surface and hands it the keyboard at once. GNOME Shell
    // activates a window just shown without giving Xwayland the keyboard,
    // and KWin gives it to no surface for a moment: keys typed meanwhile
    // go nowhere. `prepare(false)`: no hold followed; the anchor goes.
    void prepare(bool soon);
    // Whether the X server is Xwayland's, where the keyboard is held.
    bool applies() const { return xwayland_; }
    // Whether the hold takes the place of asking X for the focus: under a
    // compositor that activates the anchor window (not Weston, which
    // neither hands the keyboard back when it goes nor needs it).
    bool replacesFocusRequest() const { return xwayland_ && anchored_.value_or(true); }
    // Whether the widget wants the keyboard held (it may be waiting for
    // its window to appear, or for a menu of ours to close).
    bool held() const { return wanted_; }
    // Whether the keyboard grab for the window is taken now.
    bool grabbed() const { return grabbed_; }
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
    // The compositor named `active` its active window.
    void activeWindowChanged(unsigned long active);
    // Whether the compositor sends keys to Xwayland, as its active window
    // says; the grab then sends them to the widget.
    bool keysReachXwayland() const;
    // Tells Qt whether the keys reach the widget's window.
    void tellQt();

    QWidget& window_;
    bool xwayland_;
    // Whether the anchor is used; known from the first hold on.
    std::optional<bool> anchored_;
    bool wanted_ = false;
    // Whether the keyboard grab is ours.
    bool grabbed_ = false;
    // The compositor's active window, as last heard.
    unsigned long active_ = 0;
    // Whether the keys have reached Xwayland since the hold began.
    bool keyboardWasHere_ = false;
    XwaylandFocusAnchor anchor_;
    std::optional<X11ActiveWindowWatch> activeWindowWatch_;
    std::optional<XwaylandWindowFocus> windowFocus_;
};

} // namespace mirel::notch

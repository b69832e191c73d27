#pragma once
// The keys typed right after the double tap, kept for the widget. The tap
// is heard on a connection of its own and the widget opens only once the
// program gets to it: until its window has the keyboard, letters typed at
// once would go to the window the user was in. So from the moment the
// right Super key goes down again, cleanly, right after a tap (what may be
// the double tap's second tap), the program holds the keyboard frozen: a
// synchronous grab on the root window, under which the X server keeps every
// key it is sent, in order, and reports none of them to anyone. The hold
// never takes a key for itself; it only decides where the server sends the
// kept keys once it lets them go:
// - the double tap opened the widget: a grab of its window's own takes the
//   hold's place, and the server gives the keys to it;
// - no double tap (another key or a click with the Super key held, a long
//   press, the hold's own limit): the server goes on with them as if there
//   had been no hold, so the window with the focus gets them as typed and a
//   window manager's own shortcut (Super with a letter) still fires.
// Either way every key arrives as the X server's own event, never as one a
// client sent. The double tap still hears the keys while they are kept:
// the raw input watch hears them from the keyboard itself, which the hold
// does not freeze.
//
// The grab is on Qt's own connection, as the widget's other grabs are: one
// grab of the same program's replaces the other instead of failing, and
// the window's own grab under Xwayland takes this one's place without
// letting a key go elsewhere.

#include <functional>

#include <QObject>
#include <QTimer>

class QWidget;

namespace mirel::notch {

class X11TapKeys final : public QObject {
public:
    // Told true as a hold begins (before the keyboard freezes) and false
    // once it has ended, for whoever watches that the program never holds
    // the desktop's keyboard while it cannot answer.
    using HoldTold = std::function<void(bool held)>;

    // `window`: the widget's window, which the keys go to.
    explicit X11TapKeys(QWidget& window);
    ~X11TapKeys() override;
    X11TapKeys(const X11TapKeys&) = delete;
    X11TapKeys& operator=(const X11TapKeys&) = delete;

    void tellHolds(HoldTold told) { told_ = std::move(told); }

    // The right Super key went down again, cleanly, right after a tap: the
    // keys are held from now, once for this press. Nothing while a menu of
    // ours holds the keyboard, nor where the keys come to the widget anyway.
    void hold();
    // The double tap opened the widget, whose window is on the screen: what
    // the hold kept goes to the window. `replaced`: the window's own grab,
    // on the same connection, took the hold's place and keeps the keyboard
    // (under Xwayland). Otherwise a grab of the window's takes the hold's
    // place for a moment and ends, so that the window then asks for the
    // focus outside any grab: a window manager that follows the focus only
    // outside grabs (xfwm4) must see it leave the window the user was in,
    // or a click there later changes nothing.
    void opened(bool replaced = false);
    // Whether the second press may still become the double tap: once it
    // may not (another key, a click, its release), a hold ends, and what it
    // kept goes on as typed; a new press may hold again.
    void underway(bool underway);
    // The widget put away: a hold ends.
    void letGo();

    bool holding() const { return phase_ == Phase::Holding; }

private:
    // Holding: the keyboard is frozen for this press. Spent: the hold of
    // this press has ended; the next clean second press holds again.
    enum class Phase { Idle, Holding, Spent };
    // Ends the hold: the server then sends what it kept where the focus is,
    // or to the grab that replaced this one when `replaced`.
    void end(bool replaced);
    // Hands what the hold kept to the window's own grab, then ends that
    // and gives the window the focus.
    void giveToWindow();

    QWidget& window_;
    Phase phase_ = Phase::Idle;
    HoldTold told_;
    // The longest a hold lasts: a press longer than a tap makes no double
    // tap, and the keyboard is never kept past it.
    QTimer limit_;
};

} // namespace mirel::notch

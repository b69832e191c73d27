#pragma once
// The keys typed right after the double tap, kept for the widget. The tap
// is heard on a connection of its own and the widget opens only once the
// program gets to it: until its window has the keyboard, letters typed at
// once would go to the window the user was in. So from the moment the
// right Super key goes down again right after a tap (what may be the
// double tap's second tap), the program grabs the keyboard on the root
// window: the keys caught go to the widget's field once it opens. A second press
// that makes no double tap (held too long, or part of a combination with
// the Super key held) lets go, and the keys caught go on to the window that
// has the focus. The grab ends as the widget's window asks for the focus;
// the keys caught on their way still come to it.
//
// The grab is on Qt's own connection, as the widget's other grabs are: one
// grab of the same program's replaces the other instead of failing.

#include <cstdint>
#include <vector>

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QTimer>

class QWidget;

namespace mirel::notch {

class X11TapKeys final : public QObject, public QAbstractNativeEventFilter {
public:
    // `window`: the widget's window, which the keys go to.
    explicit X11TapKeys(QWidget& window);
    ~X11TapKeys() override;
    X11TapKeys(const X11TapKeys&) = delete;
    X11TapKeys& operator=(const X11TapKeys&) = delete;

    // The right Super key went down again right after a tap: the keys are
    // held from now. Nothing while a menu of ours holds the keyboard.
    void hold();
    // The double tap opened the widget, whose window asks for the focus
    // next: the grab ends, and what was caught goes to the window's
    // focused part (the field). `replaced`: the window takes the keyboard
    // by a grab of its own on the same connection (under Xwayland), which
    // takes this one's place without a gap once its window is on the
    // screen; the keys reported here until then go to the field too, and
    // the window's grab ending ends both.
    void opened(bool replaced = false);
    // The tap held for made no double tap (or one that could not open the
    // widget): the grab ends, and the keys caught go to the window with
    // the focus. Nothing once the widget opened.
    void noDoubleTap();
    // The widget put away: the grab ends, and keys caught from now on go
    // to the window with the focus.
    void letGo();

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

private:
    // Holding: the tap has not ended. Delivering: the widget opened, the
    // keys go to it. Returning: no double tap, the keys go on to the focus.
    enum class Phase { Idle, Holding, Delivering, Returning };
    // One key event caught, as the server sent it (32 bytes).
    struct Caught {
        std::uint8_t bytes[32];
    };
    void ungrab();
    // Hands the caught keys to the window's focused part, in order.
    void deliver();
    void sendToFocus();

    QWidget& window_;
    Phase phase_ = Phase::Idle;
    bool grabbed_ = false;
    std::vector<Caught> caught_;
    // The longest a hold waits for the tap to end: never a keyboard kept.
    QTimer limit_;
};

} // namespace mirel::notch

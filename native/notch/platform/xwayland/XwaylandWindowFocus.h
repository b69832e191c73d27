#pragma once
// What Qt hears of one window's keyboard focus under Xwayland. Qt makes the
// window X names in its focus events the active one, and the prompt field
// shows by that whether it has the typing (its caret, its icon's colours).
// Under Xwayland those events say little of where the keys go: the widget's
// keyboard grab sends it every key that reaches Xwayland whatever window X
// has focused (and Weston moves X's focus off it while the grab lasts),
// X sends no focus event for a grab taken while its focus is nowhere, and
// the compositor hands the keyboard to a Wayland window without a word to
// X. So X's own focus events for the window stop here, and the window's
// owner, which knows where the keys go, tells Qt instead, through focus
// events sent to the window itself.

#include <QAbstractNativeEventFilter>

namespace mirel::notch {

class XwaylandWindowFocus final : public QAbstractNativeEventFilter {
public:
    XwaylandWindowFocus();
    ~XwaylandWindowFocus() override;
    XwaylandWindowFocus(const XwaylandWindowFocus&) = delete;
    XwaylandWindowFocus& operator=(const XwaylandWindowFocus&) = delete;

    // Tells Qt whether `window` (an X window of Qt's) has the keyboard.
    void tell(unsigned long window, bool hasKeyboard);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    unsigned long window_ = 0;
    bool told_ = false;
};

} // namespace mirel::notch

#pragma once
// Keeps the widget's floating windows (the panel and the status button)
// above the windows the window manager manages. Both are out of the window
// manager's hands (override-redirect), so nothing restacks them: a window
// manager that raises a window it manages to the top of X's stack (Weston's
// does on every activation) puts it over them, and the server then sends the
// clicks on them to that window even where the compositor still shows ours
// on top. Whenever a window is placed or restacked, a watched window under a
// managed one raises itself again. Only over managed windows of other
// programs: a window out of the window manager's hands too (a screen locker,
// a menu) and a dialog of ours keep their place above, and our own floating
// windows never take turns.

#include <vector>

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWidget>

namespace mirel::notch {

class X11KeepAbove final : public QAbstractNativeEventFilter {
public:
    X11KeepAbove();
    ~X11KeepAbove() override;
    X11KeepAbove(const X11KeepAbove&) = delete;
    X11KeepAbove& operator=(const X11KeepAbove&) = delete;

    // Watches `window` for as long as both live.
    void watch(QWidget& window);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void hearRestacks();
    void raiseIfUnderAManagedWindow(unsigned long window);

    bool applies_;
    bool hearingRestacks_ = false;
    bool consumesRestacks_ = false;
    std::vector<QPointer<QWidget>> watched_;
};

} // namespace mirel::notch

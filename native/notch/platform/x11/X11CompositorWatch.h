#pragma once
// Whether a compositing manager draws the screen, followed as it starts and
// ends (window managers switch theirs on and off): the X server tells of
// every new owner of the `_NET_WM_CM_S<screen>` selection (XFixes), so the
// widget at rest asks nothing. A server without XFixes is asked twice a
// second instead.

#include <functional>
#include <memory>

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QTimer>

namespace mirel::notch {

class X11CompositorWatch final : public QObject, public QAbstractNativeEventFilter {
public:
    // `changed` runs on the GUI thread with the new answer, only when it
    // changed; none off X11.
    static X11CompositorWatch* start(QObject& context, std::function<void(bool compositing)> changed);
    ~X11CompositorWatch() override;

    bool running() const { return running_; }
    // Whether the server tells of the changes (false: asked on a timer).
    bool told() const { return eventBase_ >= 0; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    X11CompositorWatch(QObject& context, std::function<void(bool)> changed);
    void lookAgain();

    std::function<void(bool)> changed_;
    bool running_ = false;
    int eventBase_ = -1;
    QTimer* poll_ = nullptr;
};

} // namespace mirel::notch

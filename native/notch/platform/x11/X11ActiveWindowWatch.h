#pragma once
// Hears each change of the active window that the window manager (or a
// Wayland compositor's X11 window manager) names on the root window
// (_NET_ACTIVE_WINDOW). Under Xwayland this is the one word X gets of the
// keyboard going to a Wayland window: the compositor then names no X
// window, or another one, as the active one, while X itself hears of no
// press and no focus change. Everything here runs on the GUI thread.

#include <functional>

#include <QAbstractNativeEventFilter>

namespace mirel::notch {

class X11ActiveWindowWatch final : public QAbstractNativeEventFilter {
public:
    // `changed` is told the new active window, 0 for none, each time the
    // window manager names one between start() and stop().
    explicit X11ActiveWindowWatch(std::function<void(unsigned long)> changed);
    ~X11ActiveWindowWatch() override;
    X11ActiveWindowWatch(const X11ActiveWindowWatch&) = delete;
    X11ActiveWindowWatch& operator=(const X11ActiveWindowWatch&) = delete;

    void start();
    void stop();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::function<void(unsigned long)> changed_;
    unsigned long root_ = 0;
    unsigned long property_ = 0;
    bool watching_ = false;
};

} // namespace mirel::notch

#pragma once
// Hears the window manager change its active window (the root window's
// `_NET_ACTIVE_WINDOW`) on Qt's own X connection. Under Xwayland this is
// the one word X gets of the keyboard going to a Wayland window: the
// compositor then names no X window, or another one, as the active one,
// while X itself hears of no press and no focus change.

#include <functional>

#include <QAbstractNativeEventFilter>

namespace mirel::notch {

class X11ActiveWindowWatch final : public QAbstractNativeEventFilter {
public:
    // `changed` is called on the GUI thread with the new active window (0
    // for none) each time the window manager names one.
    explicit X11ActiveWindowWatch(std::function<void(unsigned long)> changed);
    ~X11ActiveWindowWatch() override;
    X11ActiveWindowWatch(const X11ActiveWindowWatch&) = delete;
    X11ActiveWindowWatch& operator=(const X11ActiveWindowWatch&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::function<void(unsigned long)> changed_;
    unsigned long property_ = 0;
    unsigned long root_ = 0;
};

} // namespace mirel::notch

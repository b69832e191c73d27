#include "native/notch/platform/x11/X11ActiveWindowWatch.h"

#include <QCoreApplication>

#include <xcb/xcb.h>

#include "native/notch/platform/x11/X11Access.h"

// After Xlib, which it builds on.
#include <X11/Xatom.h>

namespace mirel::notch {

X11ActiveWindowWatch::X11ActiveWindowWatch(std::function<void(unsigned long)> changed)
    : changed_(std::move(changed))
{
}

X11ActiveWindowWatch::~X11ActiveWindowWatch()
{
    stop();
}

void X11ActiveWindowWatch::start()
{
    Display* display = qtDisplay();
    if (watching_ || !display)
        return;
    root_ = DefaultRootWindow(display);
    property_ = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    // The root's property changes, added to what Qt already asks of the
    // root (it asks for these too, for the work area).
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, root_, &attributes))
        return;
    if (!(attributes.your_event_mask & PropertyChangeMask)) {
        XSelectInput(display, root_, attributes.your_event_mask | PropertyChangeMask);
        XFlush(display);
    }
    QCoreApplication::instance()->installNativeEventFilter(this);
    watching_ = true;
}

void X11ActiveWindowWatch::stop()
{
    if (!watching_)
        return;
    QCoreApplication::instance()->removeNativeEventFilter(this);
    watching_ = false;
}

bool X11ActiveWindowWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    if (notify->window != root_ || notify->atom != property_)
        return false;
    Display* display = qtDisplay();
    auto active = display ? propertyValue(display, root_, "_NET_ACTIVE_WINDOW", XA_WINDOW) : std::nullopt;
    // Read when heard: a window manager may change it again before the
    // event is handled, and only the latest value matters.
    changed_(active.value_or(0));
    // Qt may want the root's changes too.
    return false;
}

} // namespace mirel::notch

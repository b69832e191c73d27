#include "native/notch/platform/x11/computer/X11InputMonitor.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "native/notch/platform/x11/X11RawInputWatch.h"

namespace mirel::notch {

namespace {

// Whether one of our windows holds the keyboard.
bool keyboardIsOurs(Display* display, const X11InputMonitor::OwnWindow& ours)
{
    ::Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus != None && focus != PointerRoot && ours(focus);
}

// Whether the pointer is over one of our windows: down the stack of
// windows under it, through a window manager's frames.
bool pointerIsOurs(Display* display, const X11InputMonitor::OwnWindow& ours)
{
    ::Window window = DefaultRootWindow(display);
    for (int depth = 0; depth < 4; ++depth) {
        ::Window root = None, child = None;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned mask = 0;
        if (!XQueryPointer(display, window, &root, &child, &rootX, &rootY, &x, &y, &mask) || child == None)
            return false;
        if (ours(child))
            return true;
        window = child;
    }
    return false;
}

} // namespace

std::unique_ptr<X11InputMonitor> X11InputMonitor::start(X11RawInputWatch& watch, std::set<int> ownDevices,
    OwnWindow ownWindow)
{
    if (!watch.hearsThroughGrabs())
        return nullptr;
    auto monitor = std::unique_ptr<X11InputMonitor>(
        new X11InputMonitor(watch, std::move(ownDevices), std::move(ownWindow)));
    monitor->listening_ = watch.listen([raw = monitor.get()](const X11RawEvent& event) { raw->heard(event); });
    return monitor;
}

X11InputMonitor::X11InputMonitor(X11RawInputWatch& watch, std::set<int> ownDevices, OwnWindow ownWindow)
    : watch_(watch)
    , ownDevices_(std::move(ownDevices))
    , ownWindow_(std::move(ownWindow))
{
}

std::shared_ptr<void> X11InputMonitor::watch(Handler handler)
{
    return handlers_.subscribe(std::move(handler));
}

void X11InputMonitor::heard(const X11RawEvent& event)
{
    UserInput input;
    switch (event.kind) {
    case X11RawEvent::Kind::KeyDown:
        if (IsModifierKey(event.symbol))
            return;
        input.kind = UserInput::Kind::KeyDown;
        input.escape = event.symbol == XK_Escape;
        break;
    case X11RawEvent::Kind::ButtonDown:
        // Buttons 4 to 7 are the wheel's steps.
        input.kind = event.detail >= 4 && event.detail <= 7 ? UserInput::Kind::Scroll : UserInput::Kind::MouseDown;
        break;
    case X11RawEvent::Kind::KeyUp:
    case X11RawEvent::Kind::PointerMoved:
        return;
    }
    input.synthetic = ownDevices_.count(event.device) > 0;
    if (!input.synthetic && ownWindow_) {
        Display* display = watch_.display();
        input.toThisProgram = input.kind == UserInput::Kind::KeyDown ? keyboardIsOurs(display, ownWindow_)
                                                                     : pointerIsOurs(display, ownWindow_);
    }
    handlers_.call(input);
}

} // namespace mirel::notch

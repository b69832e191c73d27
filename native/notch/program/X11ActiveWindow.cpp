#include "native/notch/program/X11ActiveWindow.h"

#include <QGuiApplication>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace mirel::notch {
namespace {

Display* display()
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

// One window id held by a property of `window`; 0 when it has none.
::Window windowProperty(Display* display, ::Window window, const char* name)
{
    Atom property = XInternAtom(display, name, True);
    if (property == None)
        return 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ::Window value = 0;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data)
            == Success
        && type == XA_WINDOW && format == 32 && count == 1 && data)
        value = *reinterpret_cast<::Window*>(data);
    if (data)
        XFree(data);
    return value;
}

} // namespace

ActiveWindowFacts readActiveWindowFacts()
{
    Display* x = display();
    if (!x)
        return {};
    ::Window root = DefaultRootWindow(x);
    // A window manager names its check window on the root and on the check
    // window itself; a stale root property left by one that has gone does
    // not count.
    ::Window check = windowProperty(x, root, "_NET_SUPPORTING_WM_CHECK");
    bool manager = check != 0 && windowProperty(x, check, "_NET_SUPPORTING_WM_CHECK") == check;
    if (!manager)
        return {};
    return {.windowManager = true, .active = windowProperty(x, root, "_NET_ACTIVE_WINDOW")};
}

void requestActivation(ApplicationToken window)
{
    Display* x = display();
    if (!x || window == 0)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<::Window>(window);
    event.xclient.message_type = XInternAtom(x, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    // Source 2, as a pager or task bar asks: the user chose to leave the
    // widget, so focus-stealing prevention has no reason to refuse.
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    // The widget takes the keyboard without the window manager, which so
    // still counts that window as the active one and may see nothing to do
    // (xfwm4 does): the keyboard goes back to it here as well.
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(x, event.xclient.window, &attributes) && attributes.map_state == IsViewable)
        XSetInputFocus(x, event.xclient.window, RevertToParent, CurrentTime);
    XFlush(x);
}

} // namespace mirel::notch

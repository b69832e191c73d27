#include "native/notch/platform/x11/X11ActiveWindow.h"

#include <X11/Xatom.h>

#include "native/notch/platform/x11/X11Access.h"

namespace mirel::notch {
namespace {

// One window id held by a property of `window`; 0 when it has none.
::Window windowProperty(Display* display, ::Window window, const char* name)
{
    return propertyValue(display, window, name, XA_WINDOW).value_or(0);
}

} // namespace

ActiveWindowFacts readActiveWindowFacts()
{
    Display* x = qtDisplay();
    if (!x)
        return {};
    ::Window root = DefaultRootWindow(x);
    // A window manager names its check window on the root and on the check
    // window itself; a stale root property left by one that has gone does
    // not count.
    ::Window check = windowProperty(x, root, "_NET_SUPPORTING_WM_CHECK");
    bool manager = check != 0 && windowProperty(x, check, "_NET_SUPPORTING_WM_CHECK") == check;
    if (!manager) {
        ::Window focused = 0;
        int revert = 0;
        XGetInputFocus(x, &focused, &revert);
        if (focused == None || focused == PointerRoot || focused == root)
            return {};
        return {.focused = focused};
    }
    return {.windowManager = true, .active = windowProperty(x, root, "_NET_ACTIVE_WINDOW")};
}

void askForActivation(ApplicationToken window)
{
    Display* x = qtDisplay();
    if (!x || window == 0)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<::Window>(window);
    event.xclient.message_type = XInternAtom(x, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    // Source 2, as a pager or task bar asks: the user chose the window (to
    // leave the widget, or to type in it), so focus-stealing prevention has
    // no reason to refuse.
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(x);
}

void requestActivation(ApplicationToken window)
{
    askForActivation(window);
    // The widget takes the keyboard without the window manager, which so
    // still counts that window as the active one and may see nothing to do
    // (xfwm4 does): the keyboard goes back to it here as well.
    takeInputFocus(window);
}

void takeInputFocus(ApplicationToken window)
{
    Display* x = qtDisplay();
    if (!x || window == 0)
        return;
    // The server's own time: a request stamped with the last event we saw
    // is refused once the window manager has moved the focus after it.
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(x, static_cast<::Window>(window), &attributes) && attributes.map_state == IsViewable)
        XSetInputFocus(x, static_cast<::Window>(window), RevertToParent, CurrentTime);
    XFlush(x);
}

bool holdsInputFocus(ApplicationToken window)
{
    Display* x = qtDisplay();
    if (!x || window == 0)
        return false;
    ::Window focused = 0;
    int revert = 0;
    XGetInputFocus(x, &focused, &revert);
    return focused == static_cast<::Window>(window);
}

void giveKeyboardToWindowUnderPointer(const std::vector<ApplicationToken>& ours)
{
    Display* x = qtDisplay();
    if (!x)
        return;
    auto isOurs = [&ours](::Window window) {
        return std::find(ours.begin(), ours.end(), ApplicationToken(window)) != ours.end();
    };
    ::Window focused = 0;
    int revert = 0;
    XGetInputFocus(x, &focused, &revert);
    if (focused == None || focused == PointerRoot || !isOurs(focused))
        return;
    ::Window root = DefaultRootWindow(x);
    ::Window rootReturn = 0, under = 0;
    int rootX = 0, rootY = 0, x2 = 0, y2 = 0;
    unsigned mask = 0;
    if (!XQueryPointer(x, root, &rootReturn, &under, &rootX, &rootY, &x2, &y2, &mask) || isOurs(under))
        return;
    // The focus reverts to the pointer's window should that one go, as it
    // would with no program holding the keyboard.
    XSetInputFocus(x, under != None ? under : PointerRoot, RevertToPointerRoot, CurrentTime);
    XFlush(x);
}

} // namespace mirel::notch

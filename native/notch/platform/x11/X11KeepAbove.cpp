#include "native/notch/platform/x11/X11KeepAbove.h"

#include <algorithm>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include "native/notch/platform/x11/X11Access.h"

namespace mirel::notch {
namespace {

bool overlaps(const XWindowAttributes& a, const XWindowAttributes& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Whether `window`, or a window in it up to `depth` levels down (a window
// manager's frame holds the client's window), was made by the client whose
// ids begin with `client`.
bool holdsAWindowOf(Display* display, ::Window window, unsigned long client, unsigned long idMask, int depth)
{
    if ((window & ~idMask) == client)
        return true;
    if (depth == 0)
        return false;
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return false;
    bool found = false;
    for (unsigned int i = 0; i < count && !found; ++i)
        found = holdsAWindowOf(display, children[i], client, idMask, depth - 1);
    if (children)
        XFree(children);
    return found;
}

} // namespace

X11KeepAbove::X11KeepAbove()
    : applies_(QGuiApplication::platformName() == QLatin1String("xcb") && qtDisplay())
{
    if (applies_)
        QCoreApplication::instance()->installNativeEventFilter(this);
}

X11KeepAbove::~X11KeepAbove()
{
    if (applies_)
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void X11KeepAbove::watch(QWidget& window)
{
    if (!applies_)
        return;
    watched_.emplace_back(&window);
    if (!hearingRestacks_)
        hearRestacks();
}

void X11KeepAbove::hearRestacks()
{
    // Every window placed, restacked or mapped on the screen is told to
    // the root's listeners; added to what Qt asks of the root.
    Display* display = qtDisplay();
    XWindowAttributes attributes{};
    if (!display || !XGetWindowAttributes(display, DefaultRootWindow(display), &attributes))
        return;
    // Qt never asks for these, and would take one about a window placed on
    // the screen for one about the screen itself: they stop here.
    consumesRestacks_ = !(attributes.your_event_mask & SubstructureNotifyMask);
    XSelectInput(display, DefaultRootWindow(display), attributes.your_event_mask | SubstructureNotifyMask);
    XFlush(display);
    hearingRestacks_ = true;
}

bool X11KeepAbove::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || !hearingRestacks_)
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The events of the root's children that the root's listeners hear;
    // each begins with the window it was sent to and the one it is about.
    switch (event->response_type & 0x7f) {
    case XCB_CREATE_NOTIFY:
    case XCB_DESTROY_NOTIFY:
    case XCB_UNMAP_NOTIFY:
    case XCB_MAP_NOTIFY:
    case XCB_REPARENT_NOTIFY:
    case XCB_CONFIGURE_NOTIFY:
    case XCB_GRAVITY_NOTIFY:
    case XCB_CIRCULATE_NOTIFY:
        break;
    default:
        return false;
    }
    const auto* about = reinterpret_cast<const xcb_map_notify_event_t*>(event);
    Display* display = qtDisplay();
    if (!display || about->event != DefaultRootWindow(display) || about->window == about->event)
        return false;
    const auto type = event->response_type & 0x7f;
    if (type == XCB_CONFIGURE_NOTIFY || type == XCB_MAP_NOTIFY) {
        for (const QPointer<QWidget>& window : watched_) {
            if (window && window->isVisible() && window->testAttribute(Qt::WA_WState_Created))
                raiseIfUnderAManagedWindow(window->winId());
        }
    }
    return consumesRestacks_;
}

void X11KeepAbove::raiseIfUnderAManagedWindow(unsigned long window)
{
    Display* display = qtDisplay();
    XWindowAttributes own{};
    if (!display || !XGetWindowAttributes(display, ::Window(window), &own))
        return;
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return;
    // The root's children, bottom to top: those above ours that cover it.
    const std::vector<::Window> stack(children, children + count);
    if (children)
        XFree(children);
    auto at = std::find(stack.begin(), stack.end(), ::Window(window));
    if (at == stack.end())
        return;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    // Window ids begin with the id of the client that made them.
    const unsigned long idMask = xcb_get_setup(x11->connection())->resource_id_mask;
    bool underManaged = false;
    for (auto above = std::next(at); above != stack.end(); ++above) {
        XWindowAttributes other{};
        if (!XGetWindowAttributes(display, *above, &other) || other.map_state != IsViewable || !overlaps(own, other))
            continue;
        // Another floating window, ours or not, and a dialog of ours keep
        // their place.
        if (other.override_redirect || holdsAWindowOf(display, *above, ::Window(window) & ~idMask, idMask, 2))
            return;
        underManaged = true;
    }
    if (underManaged) {
        XRaiseWindow(display, ::Window(window));
        XFlush(display);
    }
}

} // namespace mirel::notch

#include "native/notch/computer/x11/X11InputMonitor.h"

#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

namespace mirel::notch {

struct X11InputMonitor::Connection {
    Display* display = nullptr;
    int opcode = 0;
    std::set<int> ownDevices;
    OwnWindow ownWindow;
    std::unique_ptr<QSocketNotifier> notifier;

    ~Connection()
    {
        notifier.reset();
        if (display)
            XCloseDisplay(display);
    }
};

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

std::unique_ptr<X11InputMonitor> X11InputMonitor::start(std::set<int> ownDevices, OwnWindow ownWindow)
{
    auto connection = std::make_unique<Connection>();
    connection->display = XOpenDisplay(nullptr);
    if (!connection->display)
        return nullptr;
    int event = 0;
    int error = 0;
    if (!XQueryExtension(connection->display, "XInputExtension", &connection->opcode, &event, &error))
        return nullptr;
    // From 2.1 on raw events arrive during grabs too, so a menu or a
    // dragged window does not hide the user from us.
    int major = 2;
    int minor = 2;
    if (XIQueryVersion(connection->display, &major, &minor) != Success || (major == 2 && minor < 1))
        return nullptr;
    connection->ownDevices = std::move(ownDevices);
    connection->ownWindow = std::move(ownWindow);

    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawButtonPress);
    XIEventMask mask{XIAllMasterDevices, sizeof(bits), bits};
    XISelectEvents(connection->display, DefaultRootWindow(connection->display), &mask, 1);
    XFlush(connection->display);

    auto monitor = std::unique_ptr<X11InputMonitor>(new X11InputMonitor(std::move(connection)));
    auto& notifier = monitor->connection_->notifier;
    notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(monitor->connection_->display), QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [raw = monitor.get()] { raw->drain(); });
    return monitor;
}

X11InputMonitor::X11InputMonitor(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection))
    , handlers_(std::make_shared<std::map<int, Handler>>())
{
}

X11InputMonitor::~X11InputMonitor() = default;

std::shared_ptr<void> X11InputMonitor::watch(Handler handler)
{
    int id = next_++;
    (*handlers_)[id] = std::move(handler);
    std::weak_ptr<std::map<int, Handler>> handlers = handlers_;
    return std::shared_ptr<void>(nullptr, [handlers, id](void*) {
        if (auto alive = handlers.lock())
            alive->erase(id);
    });
}

void X11InputMonitor::drain()
{
    Display* display = connection_->display;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != connection_->opcode
            || !XGetEventData(display, cookie))
            continue;
        const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
        UserInput input;
        input.synthetic = connection_->ownDevices.count(raw->sourceid) > 0;
        bool known = true;
        if (cookie->evtype == XI_RawKeyPress) {
            KeySym symbol = XkbKeycodeToKeysym(display, KeyCode(raw->detail), 0, 0);
            input.kind = UserInput::Kind::KeyDown;
            input.escape = symbol == XK_Escape;
            known = !IsModifierKey(symbol);
        } else if (cookie->evtype == XI_RawButtonPress) {
            // Buttons 4 to 7 are the wheel's steps.
            input.kind = raw->detail >= 4 && raw->detail <= 7 ? UserInput::Kind::Scroll : UserInput::Kind::MouseDown;
        } else {
            known = false;
        }
        XFreeEventData(display, cookie);
        if (!known)
            continue;
        if (!input.synthetic && connection_->ownWindow) {
            input.toThisProgram = input.kind == UserInput::Kind::KeyDown
                ? keyboardIsOurs(display, connection_->ownWindow)
                : pointerIsOurs(display, connection_->ownWindow);
        }
        // A handler may drop its own token (the task ends): call copies.
        auto handlers = *handlers_;
        for (auto& [id, handler] : handlers) {
            if (handlers_->count(id))
                handler(input);
        }
    }
}

} // namespace mirel::notch

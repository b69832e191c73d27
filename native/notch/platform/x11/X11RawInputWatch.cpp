// Qt before Xlib: Xlib's macros (None, KeyPress, FocusIn) would rename
// words of Qt's headers.
#include <QSocketNotifier>

#include "native/notch/platform/x11/X11RawInputWatch.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace mirel::notch {

struct X11RawInputWatch::Connection {
    Display* display = nullptr;
    int opcode = 0;
    int minor = 0; // the XInput 2 minor version the server speaks with us
    std::unique_ptr<QSocketNotifier> notifier;

    ~Connection()
    {
        notifier.reset();
        if (display)
            XCloseDisplay(display);
    }
};

std::unique_ptr<X11RawInputWatch> X11RawInputWatch::start()
{
    auto connection = std::make_unique<Connection>();
    connection->display = XOpenDisplay(nullptr);
    if (!connection->display)
        return nullptr;
    int event = 0;
    int error = 0;
    if (!XQueryExtension(connection->display, "XInputExtension", &connection->opcode, &event, &error))
        return nullptr;
    // Announced as 2.0, raw events would stop for as long as any popup is
    // open; a 2.0 server still gives them outside grabs.
    int major = 2;
    int minor = 2;
    if (XIQueryVersion(connection->display, &major, &minor) != Success)
        return nullptr;
    connection->minor = minor;

    // Keys as the keyboards themselves (the slave devices) send them: while
    // a client holds the keyboard frozen by a synchronous grab (the double
    // tap's own hold), the X server keeps the core keyboard's raw events
    // until it thaws, but still tells each key of a slave device at once.
    // Buttons and motion as the core pointer has them.
    unsigned char keyBits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(keyBits, XI_RawKeyPress);
    XISetMask(keyBits, XI_RawKeyRelease);
    unsigned char pointerBits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(pointerBits, XI_RawButtonPress);
    XISetMask(pointerBits, XI_RawMotion);
    XIEventMask masks[2] = {
        {XIAllDevices, sizeof(keyBits), keyBits},
        {XIAllMasterDevices, sizeof(pointerBits), pointerBits},
    };
    XISelectEvents(connection->display, DefaultRootWindow(connection->display), masks, 2);
    XFlush(connection->display);

    auto watch = std::unique_ptr<X11RawInputWatch>(new X11RawInputWatch(std::move(connection)));
    auto& notifier = watch->connection_->notifier;
    notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(watch->connection_->display), QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [raw = watch.get()] { raw->drain(); });
    return watch;
}

X11RawInputWatch::X11RawInputWatch(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection))
{
}

X11RawInputWatch::~X11RawInputWatch() = default;

std::shared_ptr<void> X11RawInputWatch::listen(std::function<void(const X11RawEvent&)> listener)
{
    return listeners_.subscribe(std::move(listener));
}

bool X11RawInputWatch::hearsThroughGrabs() const
{
    return connection_->minor >= 1;
}

Display* X11RawInputWatch::display() const
{
    return connection_->display;
}

void X11RawInputWatch::drain()
{
    Display* display = connection_->display;
    bool moved = false;
    while (XPending(display) > 0) {
        XEvent next;
        XNextEvent(display, &next);
        XGenericEventCookie* cookie = &next.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != connection_->opcode
            || !XGetEventData(display, cookie))
            continue;
        const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
        X11RawEvent event{.detail = raw->detail, .device = raw->sourceid, .time = raw->time};
        bool known = true;
        switch (cookie->evtype) {
        case XI_RawKeyPress:
        case XI_RawKeyRelease:
            // Each key comes once from its keyboard and once more, the same
            // or later, from the core keyboard it is attached to: the
            // keyboard's own is the one heard.
            if (raw->deviceid != raw->sourceid) {
                known = false;
                break;
            }
            event.kind = cookie->evtype == XI_RawKeyPress ? X11RawEvent::Kind::KeyDown : X11RawEvent::Kind::KeyUp;
            event.symbol = XkbKeycodeToKeysym(display, static_cast<KeyCode>(raw->detail), 0, 0);
            break;
        case XI_RawButtonPress:
            event.kind = X11RawEvent::Kind::ButtonDown;
            break;
        case XI_RawMotion:
            moved = true;
            known = false;
            break;
        default:
            known = false;
        }
        XFreeEventData(display, cookie);
        if (known)
            listeners_.call(event);
    }
    if (moved)
        listeners_.call({.kind = X11RawEvent::Kind::PointerMoved});
}

} // namespace mirel::notch

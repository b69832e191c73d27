#include "native/notch/platform/xwayland/XwaylandWindowFocus.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

#include <array>
#include <cstring>

#include <xcb/xcb.h>

namespace mirel::notch {
namespace {

xcb_connection_t* xcbConnection()
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The send-event bit of an event's type: set on events a client sent.
constexpr std::uint8_t kSent = 0x80;

} // namespace

XwaylandWindowFocus::XwaylandWindowFocus()
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

XwaylandWindowFocus::~XwaylandWindowFocus()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void XwaylandWindowFocus::tell(unsigned long window, bool hasKeyboard)
{
    xcb_connection_t* connection = xcbConnection();
    if (!connection || window == 0)
        return;
    const bool toldBefore = window == window_ && told_;
    window_ = window;
    told_ = hasKeyboard;
    // Said again each time: Qt takes a window's focus-out for the whole
    // program's once no focus-in follows within a moment (one of our menus
    // closing sends one), and this one cancels that. A focus-out only takes
    // from the window what Qt gave it: a dialog of ours keeps the keyboard.
    const QWindow* focused = QGuiApplication::focusWindow();
    if (!hasKeyboard && (!toldBefore || !focused || focused->winId() != WId(window)))
        return;
    // As X would say it of a focus moved by a window manager: Qt leaves
    // aside the events that only follow the pointer.
    std::array<char, 32> bytes{}; // every event is 32 bytes on the wire
    xcb_focus_in_event_t event{};
    event.response_type = hasKeyboard ? XCB_FOCUS_IN : XCB_FOCUS_OUT;
    event.detail = XCB_NOTIFY_DETAIL_NONLINEAR;
    event.event = xcb_window_t(window);
    event.mode = XCB_NOTIFY_MODE_NORMAL;
    std::memcpy(bytes.data(), &event, sizeof event);
    xcb_send_event(connection, 0, xcb_window_t(window), XCB_EVENT_MASK_FOCUS_CHANGE, bytes.data());
    xcb_flush(connection);
}

bool XwaylandWindowFocus::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || window_ == 0)
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    const auto type = event->response_type & ~kSent;
    if (type != XCB_FOCUS_IN && type != XCB_FOCUS_OUT)
        return false;
    // Focus-in and focus-out events have the same layout.
    const auto* focus = reinterpret_cast<const xcb_focus_in_event_t*>(event);
    return focus->event == xcb_window_t(window_) && !(event->response_type & kSent);
}

} // namespace mirel::notch

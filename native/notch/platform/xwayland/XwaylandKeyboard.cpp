#include "native/notch/platform/xwayland/XwaylandKeyboard.h"

#include <QApplication>
#include <QByteArray>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <chrono>
#include <cstdlib>

#include <xcb/xcb.h>

#include "native/notch/platform/x11/X11Access.h"

// After Xlib, which it builds on.
#include <X11/Xatom.h>

namespace mirel::notch {
namespace {

xcb_connection_t* xcbConnection()
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

constexpr int kViewableAttempts = 10;
constexpr std::chrono::milliseconds kAnchorSettles{250};
constexpr int kActivationAttempts = 8;

} // namespace

bool runningOnXwayland()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->name().startsWith(QLatin1String("XWAYLAND")))
            return true;
    }
    return false;
}

// Weston's X11 window manager names itself so.
static bool westonManagesXwayland()
{
    Display* display = qtDisplay();
    if (!display)
        return false;
    auto check = propertyValue(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (!check)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool weston = false;
    if (XGetWindowProperty(display, ::Window(*check), XInternAtom(display, "_NET_WM_NAME", False), 0, 64, False,
            XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &after, &data) == Success
        && data && format == 8)
        weston = QByteArray(reinterpret_cast<const char*>(data), int(count)).startsWith("Weston");
    if (data)
        XFree(data);
    return weston;
}

XwaylandKeyboard::XwaylandKeyboard(QWidget& window)
    : window_(window)
    , xwayland_(runningOnXwayland())
{
    if (!xwayland_)
        return;
    qApp->installEventFilter(this);
    activeWindowWatch_.emplace([this](unsigned long active) { activeWindowChanged(active); });
    activeWindowWatch_->start();
    windowFocus_.emplace();
}

XwaylandKeyboard::~XwaylandKeyboard()
{
    if (xwayland_)
        qApp->removeEventFilter(this);
}

bool XwaylandKeyboard::eventFilter(QObject* watched, QEvent* event)
{
    if (!wanted_ || (event->type() != QEvent::Hide && event->type() != QEvent::Show))
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !widget->isWindow() || widget == &window_)
        return false;
    if (event->type() == QEvent::Hide && widget->windowType() == Qt::Popup) {
        // The compositor may have refused to activate the anchor while the
        // menu held the keyboard (GNOME Shell does): asked again.
        QTimer::singleShot(0, this, [this] {
            if (wanted_ && !QApplication::activePopupWidget())
                hold();
        });
    } else if (anchored_.value_or(false) && event->type() == QEvent::Show
        && (widget->windowType() == Qt::Dialog || widget->windowType() == Qt::Window)) {
        // The grab would send the dialog's keys to the widget.
        release();
    }
    return false;
}

void XwaylandKeyboard::prepare(bool soon)
{
    if (!xwayland_ || wanted_)
        return;
    if (!soon) {
        anchor_.withdraw();
        return;
    }
    if (!anchored_)
        anchored_ = !westonManagesXwayland();
    if (*anchored_)
        anchor_.show();
}

void XwaylandKeyboard::hold()
{
    if (!xwayland_)
        return;
    // Asked when first needed: the compositor may start its X11 window
    // manager only once Xwayland has its first client.
    if (!anchored_)
        anchored_ = !westonManagesXwayland();
    const bool fresh = !wanted_;
    if (!wanted_) {
        // Heard of since only while held.
        Display* display = qtDisplay();
        auto active = display ? propertyValue(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW)
                              : std::nullopt;
        active_ = active.value_or(0);
        keyboardWasHere_ = false;
    }
    wanted_ = true;
    // A window just shown is not yet tied to its Wayland surface, and GNOME
    // Shell then activates it without giving Xwayland the keyboard: asked
    // again once it is, and while another window stays the active one (a
    // request made while one of our menus held the keyboard can be lost).
    if (*anchored_ && (anchor_.activate() || fresh))
        QTimer::singleShot(kAnchorSettles, this, [this] { activateAgain(kActivationAttempts, false); });
    grab(0);
}

void XwaylandKeyboard::activateAgain(int attemptsLeft, bool wasActive)
{
    if (!wanted_ || attemptsLeft == 0)
        return;
    Display* display = qtDisplay();
    auto active = display ? propertyValue(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW)
                          : std::nullopt;
    const bool activeNow = active == anchor_.window();
    // Once the anchor has been the active window, another one becoming
    // active is the user's doing (a click on a Wayland window, which X
    // never hears of): the keyboard is theirs to move, not ours to take back.
    if (wasActive && !activeNow)
        return;
    // The first time always: active as far as the compositor says, the
    // window may not have had the keyboard yet.
    const bool first = attemptsLeft == kActivationAttempts;
    if (first || !activeNow)
        anchor_.activate();
    QTimer::singleShot(kAnchorSettles, this, [this, attemptsLeft, activeNow] {
        activateAgain(attemptsLeft - 1, activeNow);
    });
}

bool XwaylandKeyboard::keysReachXwayland() const
{
    // With the anchor, once it is the active window. Weston's active window
    // is an X window while Xwayland has the keyboard, and none while a
    // Wayland window has it.
    return anchored_.value_or(false) ? active_ == anchor_.window() && active_ != 0 : active_ != 0;
}

void XwaylandKeyboard::activeWindowChanged(unsigned long active)
{
    active_ = active;
    if (!wanted_)
        return;
    if (keysReachXwayland()) {
        keyboardWasHere_ = true;
        tellQt();
        return;
    }
    // The keys went elsewhere after they reached the widget: the user moved
    // the keyboard to another window, maybe a Wayland one, of which X hears
    // nothing else. The widget lets go, as after a click on an X window.
    if (keyboardWasHere_)
        release();
    else
        tellQt();
}

void XwaylandKeyboard::tellQt()
{
    if (windowFocus_ && window_.internalWinId())
        windowFocus_->tell(window_.internalWinId(), wanted_ && grabbed_ && keysReachXwayland());
}

void XwaylandKeyboard::grab(int attempts)
{
    xcb_connection_t* connection = xcbConnection();
    if (!connection || !wanted_ || !window_.isVisible())
        return;
    // Every key comes to the widget, those the compositor sends to the
    // anchor window included (our menus take the keyboard with grabs of
    // their own, and a dialog of ours ends this one). Without the anchor,
    // our own windows keep their keys.
    auto cookie = xcb_grab_keyboard(connection, anchored_.value_or(false) ? 0 : 1, xcb_window_t(window_.winId()), XCB_CURRENT_TIME,
        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(connection, cookie, nullptr);
    bool taken = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    // Just shown, the window may not be on the screen yet for the server;
    // it is a moment later.
    bool notYet = reply && reply->status == XCB_GRAB_STATUS_NOT_VIEWABLE;
    std::free(reply);
    if (notYet && attempts < kViewableAttempts)
        QTimer::singleShot(50, this, [this, attempts] { grab(attempts + 1); });
    else if (!taken)
        release();
    if (!taken)
        return;
    grabbed_ = true;
    if (keysReachXwayland())
        keyboardWasHere_ = true;
    tellQt();
}

void XwaylandKeyboard::release()
{
    if (!wanted_)
        return;
    wanted_ = false;
    grabbed_ = false;
    anchor_.withdraw();
    if (xcb_connection_t* connection = xcbConnection()) {
        xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
        xcb_flush(connection);
    }
    tellQt();
}

} // namespace mirel::notch

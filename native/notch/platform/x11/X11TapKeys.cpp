// Qt before Xlib: Xlib's macros (None, KeyPress, FocusIn) would rename
// words of Qt's headers.
#include <QApplication>
#include <QByteArray>
#include <QKeyEvent>
#include <QWidget>

#include "native/notch/platform/x11/X11TapKeys.h"

#include <cstring>

namespace mirel::notch {
namespace {

// Made before Xlib's headers, whose KeyPress and KeyRelease are macros.
QKeyEvent keyEvent(bool press, int key, Qt::KeyboardModifiers modifiers, quint32 code, quint32 symbol, quint32 state,
    const QString& text)
{
    return QKeyEvent(press ? QEvent::KeyPress : QEvent::KeyRelease, key, modifiers, code, symbol, state, text);
}

} // namespace
} // namespace mirel::notch

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include "native/notch/platform/x11/X11Access.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;

// Longer than any tap: a hold whose tap has not ended by then ends.
constexpr auto kLongestHold = 1000ms;

// The key event as Xlib reads it, on Qt's display.
XKeyEvent xlibKeyEvent(const xcb_key_press_event_t& key, Display* display)
{
    XKeyEvent event{};
    event.type = (key.response_type & ~0x80) == XCB_KEY_PRESS ? KeyPress : KeyRelease;
    event.display = display;
    event.window = key.event;
    event.root = key.root;
    event.subwindow = key.child;
    event.time = key.time;
    event.x = key.event_x;
    event.y = key.event_y;
    event.x_root = key.root_x;
    event.y_root = key.root_y;
    event.state = key.state;
    event.keycode = key.detail;
    event.same_screen = key.same_screen;
    return event;
}

Qt::KeyboardModifiers modifiersOf(unsigned state)
{
    Qt::KeyboardModifiers modifiers;
    if (state & ShiftMask)
        modifiers |= Qt::ShiftModifier;
    if (state & ControlMask)
        modifiers |= Qt::ControlModifier;
    if (state & Mod1Mask)
        modifiers |= Qt::AltModifier;
    if (state & Mod4Mask)
        modifiers |= Qt::MetaModifier;
    return modifiers;
}

int qtKeyOf(KeySym symbol, const QString& text)
{
    switch (symbol) {
    case XK_Return:
        return Qt::Key_Return;
    case XK_KP_Enter:
        return Qt::Key_Enter;
    case XK_Escape:
        return Qt::Key_Escape;
    case XK_BackSpace:
        return Qt::Key_Backspace;
    case XK_Tab:
        return Qt::Key_Tab;
    case XK_ISO_Left_Tab:
        return Qt::Key_Backtab;
    case XK_Delete:
        return Qt::Key_Delete;
    case XK_Left:
        return Qt::Key_Left;
    case XK_Right:
        return Qt::Key_Right;
    case XK_Up:
        return Qt::Key_Up;
    case XK_Down:
        return Qt::Key_Down;
    case XK_Home:
        return Qt::Key_Home;
    case XK_End:
        return Qt::Key_End;
    default:
        // Qt names a character's key by its upper case.
        return text.isEmpty() ? Qt::Key_unknown : int(text.at(0).toUpper().unicode());
    }
}

// The key event as the widget's parts read it.
QKeyEvent qtKeyEvent(const xcb_key_press_event_t& key, Display* display)
{
    XKeyEvent event = xlibKeyEvent(key, display);
    KeySym symbol = NoSymbol;
    char latin[8] = {};
    XLookupString(&event, latin, sizeof latin, &symbol, nullptr);
    QString text;
    // Control characters (Return, Escape, Control with a letter) carry the
    // key alone; the text is the symbol's character, in any script.
    char utf8[8] = {};
    if (!(key.state & ControlMask) && xkb_keysym_to_utf8(xkb_keysym_t(symbol), utf8, sizeof utf8) > 1
        && static_cast<unsigned char>(utf8[0]) >= 0x20 && utf8[0] != 0x7f)
        text = QString::fromUtf8(utf8);
    return keyEvent(event.type == KeyPress, qtKeyOf(symbol, text), modifiersOf(key.state), key.detail,
        quint32(symbol), key.state, text);
}

bool isModifierKey(const xcb_key_press_event_t& key, Display* display)
{
    XKeyEvent event = xlibKeyEvent(key, display);
    KeySym symbol = XLookupKeysym(&event, 0);
    return IsModifierKey(symbol);
}

} // namespace

X11TapKeys::X11TapKeys(QWidget& window) : window_(window)
{
    limit_.setSingleShot(true);
    QObject::connect(&limit_, &QTimer::timeout, this, [this] { noDoubleTap(); });
    qApp->installNativeEventFilter(this);
}

X11TapKeys::~X11TapKeys()
{
    qApp->removeNativeEventFilter(this);
    ungrab();
}

void X11TapKeys::hold()
{
    Display* display = qtDisplay();
    // Where the keys come here anyway there is nothing to hold, and a menu
    // of ours keeps the grab it has.
    if (!display || phase_ == Phase::Holding || (window_.isVisible() && window_.isActiveWindow())
        || QApplication::activePopupWidget())
        return;
    caught_.clear();
    // Every key to us, reported on the root window, which is always on
    // the screen: the widget's window may not be yet.
    grabbed_ = XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync, CurrentTime)
        == GrabSuccess;
    if (!grabbed_)
        return;
    phase_ = Phase::Holding;
    limit_.start(kLongestHold);
}

void X11TapKeys::opened(bool replaced)
{
    if (phase_ != Phase::Holding)
        return;
    phase_ = Phase::Delivering;
    if (replaced) {
        limit_.stop();
        grabbed_ = false; // the window's to end now
    }
    // The grab ends before the window asks for the focus, right after on
    // the same connection: a window manager that follows the focus only
    // outside grabs (xfwm4) must see it leave the window the user was in,
    // or a click there later changes nothing. Keys the grab caught on
    // their way still come here.
    ungrab();
    // On the next turn of the event loop: the field takes the focus right
    // after the window asked for the keyboard.
    QTimer::singleShot(0, this, [this] {
        if (phase_ == Phase::Delivering)
            deliver();
    });
}

void X11TapKeys::noDoubleTap()
{
    if (phase_ == Phase::Holding)
        letGo();
}

void X11TapKeys::letGo()
{
    if (phase_ == Phase::Idle)
        return;
    const bool beforeOpening = phase_ == Phase::Holding;
    ungrab();
    phase_ = Phase::Returning;
    if (beforeOpening)
        sendToFocus();
    caught_.clear();
}

void X11TapKeys::ungrab()
{
    limit_.stop();
    if (!grabbed_)
        return;
    grabbed_ = false;
    if (Display* display = qtDisplay()) {
        XUngrabKeyboard(display, CurrentTime);
        XFlush(display);
    }
}

void X11TapKeys::deliver()
{
    Display* display = qtDisplay();
    std::vector<Caught> keys;
    keys.swap(caught_);
    for (const Caught& caught : keys) {
        QWidget* target = window_.focusWidget() ? window_.focusWidget() : &window_;
        if (!display || !window_.isVisible())
            break;
        QKeyEvent event = qtKeyEvent(*reinterpret_cast<const xcb_key_press_event_t*>(caught.bytes), display);
        QCoreApplication::sendEvent(target, &event);
    }
}

void X11TapKeys::sendToFocus()
{
    Display* display = qtDisplay();
    if (!display || caught_.empty())
        return;
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == None || focus == PointerRoot)
        return;
    for (const Caught& caught : caught_) {
        XEvent event{};
        event.xkey = xlibKeyEvent(*reinterpret_cast<const xcb_key_press_event_t*>(caught.bytes), display);
        event.xkey.window = focus;
        event.xkey.subwindow = None;
        XSendEvent(display, focus, True, event.type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
    }
    XFlush(display);
}

bool X11TapKeys::nativeEventFilter(const QByteArray& type, void* message, qintptr*)
{
    if (phase_ == Phase::Idle || type != "xcb_generic_event_t")
        return false;
    const auto* generic = static_cast<const xcb_generic_event_t*>(message);
    const int kind = generic->response_type & ~0x80;
    if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE)
        return false;
    const auto* key = static_cast<const xcb_key_press_event_t*>(message);
    Display* display = qtDisplay();
    // Only the grab reports keys on the root window.
    if (!display || key->event != DefaultRootWindow(display))
        return false;
    Caught caught;
    std::memcpy(caught.bytes, message, sizeof caught.bytes);
    switch (phase_) {
    case Phase::Idle:
        return false;
    case Phase::Holding:
        caught_.push_back(caught);
        // A key pressed with the Super key held is a combination, no
        // typing after a tap: the desktop's, at once.
        if (kind == XCB_KEY_PRESS && (key->state & Mod4Mask) && !isModifierKey(*key, display))
            letGo();
        return true;
    case Phase::Delivering:
        caught_.push_back(caught);
        deliver();
        return true;
    case Phase::Returning:
        caught_.push_back(caught);
        sendToFocus();
        caught_.clear();
        return true;
    }
    return false;
}

} // namespace mirel::notch

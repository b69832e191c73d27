#include "native/notch/platform/x11/X11ReservedStrip.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "native/notch/platform/x11/X11Access.h"
#include "native/notch/platform/x11/X11HiddenWindow.h"

// After Xlib, which it builds on.
#include <X11/Xatom.h>

namespace mirel::notch {
namespace {

Atom atom(Display* display, const char* name)
{
    return XInternAtom(display, name, False);
}

// The dock: never given the keyboard, on every workspace and in no list
// of windows; untitled.
::Window makeDock(Display* display)
{
    ::Window window = makeHiddenWindow(display, false);
    Atom dock = atom(display, "_NET_WM_WINDOW_TYPE_DOCK");
    XChangeProperty(display, window, atom(display, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
        reinterpret_cast<unsigned char*>(&dock), 1);
    long everyWorkspace = 0xFFFFFFFF;
    XChangeProperty(display, window, atom(display, "_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
        reinterpret_cast<unsigned char*>(&everyWorkspace), 1);
    return window;
}

// Whether the window manager says it keeps windows out of reserved strips.
// One that does not (Weston's) gains nothing from the dock, and may give
// it the keyboard as it shows, taking it from the user's window.
bool honoursStruts(Display* display)
{
    const Atom partial = atom(display, "_NET_WM_STRUT_PARTIAL");
    for (unsigned long supported :
        propertyValues(display, DefaultRootWindow(display), atom(display, "_NET_SUPPORTED"), XA_ATOM, 4096)) {
        if (supported == partial)
            return true;
    }
    return false;
}

class ReservedStrip final : public QObject {
public:
    explicit ReservedStrip(QWidget& window) : QObject(&window), window_(window) {}
    ~ReservedStrip() override
    {
        Display* display = qtDisplay();
        if (!display || !dock_)
            return;
        XDestroyWindow(display, dock_);
        XFlush(display);
    }
    ReservedStrip(const ReservedStrip&) = delete;
    ReservedStrip& operator=(const ReservedStrip&) = delete;

    // Reserves the strip above the window as it stands now.
    void reserve()
    {
        Display* display = qtDisplay();
        QScreen* screen = window_.screen();
        if (!display || !screen || !window_.testAttribute(Qt::WA_WState_Created) || !honoursStruts(display))
            return;
        // Nothing lies above the window's screen: a top strut counts from
        // the top of all screens together.
        for (const QScreen* other : QGuiApplication::screens()) {
            const QRect above = other->geometry();
            if (above.bottom() < screen->geometry().top() && above.right() >= window_.geometry().left()
                && above.left() <= window_.geometry().right())
                return;
        }
        // Where the server has the window, in its own pixels.
        ::Window root = 0, child = 0;
        int x = 0, y = 0, left = 0, top = 0;
        unsigned int width = 0, height = 0, border = 0, depth = 0;
        const auto window = static_cast<::Window>(window_.winId());
        if (!XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth)
            || !XTranslateCoordinates(display, window, root, 0, 0, &left, &top, &child) || top < 0)
            return;
        if (!dock_)
            dock_ = makeDock(display);
        const long bottom = long(top) + long(height);
        // Left, right, top, bottom; then the start and end of each along
        // its edge.
        long partial[12] = {0, 0, bottom, 0, 0, 0, 0, 0, long(left), long(left) + long(width) - 1, 0, 0};
        XChangeProperty(display, dock_, atom(display, "_NET_WM_STRUT_PARTIAL"), XA_CARDINAL, 32, PropModeReplace,
            reinterpret_cast<unsigned char*>(partial), 12);
        // For window managers that know only the older, whole-edge form.
        XChangeProperty(display, dock_, atom(display, "_NET_WM_STRUT"), XA_CARDINAL, 32, PropModeReplace,
            reinterpret_cast<unsigned char*>(partial), 4);
        if (!mapped_) {
            // A window manager drops the states of a withdrawn window.
            Atom states[2] = {atom(display, "_NET_WM_STATE_SKIP_TASKBAR"), atom(display, "_NET_WM_STATE_SKIP_PAGER")};
            XChangeProperty(display, dock_, atom(display, "_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                reinterpret_cast<unsigned char*>(states), 2);
            XMapWindow(display, dock_);
            mapped_ = true;
        }
        XFlush(display);
    }

    void release()
    {
        Display* display = qtDisplay();
        if (!display || !mapped_)
            return;
        XWithdrawWindow(display, dock_, DefaultScreen(display));
        mapped_ = false;
        XFlush(display);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &window_)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            // Sent once the window is made, before it is mapped where it
            // was placed.
            reserve();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (window_.isVisible())
                reserve();
            break;
        case QEvent::Hide:
            release();
            break;
        default:
            break;
        }
        return false;
    }

private:
    QWidget& window_;
    ::Window dock_ = 0;
    bool mapped_ = false;
};

} // namespace

void reserveStripAbove(QWidget& window)
{
    if (!qtDisplay())
        return;
    auto* strip = new ReservedStrip(window);
    window.installEventFilter(strip);
    if (window.isVisible())
        strip->reserve();
}

} // namespace mirel::notch

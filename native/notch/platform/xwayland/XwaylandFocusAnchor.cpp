#include "native/notch/platform/xwayland/XwaylandFocusAnchor.h"

#include <QByteArray>
#include <QCoreApplication>

#include <unistd.h>

#include "native/notch/platform/x11/X11ActiveWindow.h"
#include "native/notch/platform/x11/X11Access.h"
#include "native/notch/platform/x11/X11HiddenWindow.h"

// After Xlib, which they build on.
#include <X11/Xatom.h>

namespace mirel::notch {
namespace {

Atom atom(Display* display, const char* name)
{
    return XInternAtom(display, name, False);
}

// Out of task bars, pagers and window cycling (GNOME Shell's Alt+Tab and
// dash, KWin's switcher). Written before every map: a window manager drops
// a window's states when it is withdrawn, and the window shown again
// without them was listed as an application "Mirel" with no icon of its
// own.
void writeStates(Display* display, ::Window window)
{
    // KWin keeps a window out of its switcher only for a state of its own.
    Atom states[3] = {atom(display, "_NET_WM_STATE_SKIP_TASKBAR"), atom(display, "_NET_WM_STATE_SKIP_PAGER"),
        atom(display, "_KDE_NET_WM_STATE_SKIP_SWITCHER")};
    XChangeProperty(display, window, atom(display, "_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
        reinterpret_cast<unsigned char*>(states), 3);
}

::Window makeWindow(Display* display)
{
    // It takes the keyboard when activated.
    ::Window window = makeHiddenWindow(display, true);
    // Named as the program, for the desktop's own lists of windows.
    const QByteArray name = QCoreApplication::applicationName().toUtf8();
    XStoreName(display, window, name.constData());
    XChangeProperty(display, window, atom(display, "_NET_WM_NAME"), atom(display, "UTF8_STRING"), 8, PropModeReplace,
        reinterpret_cast<const unsigned char*>(name.constData()), int(name.size()));
    long pid = ::getpid();
    XChangeProperty(display, window, atom(display, "_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
        reinterpret_cast<unsigned char*>(&pid), 1);
    // No frame: the compositor would draw its title bar.
    long motif[5] = {2 /* decorations given */, 0, 0 /* none */, 0, 0};
    const Atom motifHints = atom(display, "_MOTIF_WM_HINTS");
    XChangeProperty(display, window, motifHints, motifHints, 32, PropModeReplace,
        reinterpret_cast<unsigned char*>(motif), 5);
    return window;
}

} // namespace

XwaylandFocusAnchor::~XwaylandFocusAnchor()
{
    Display* display = qtDisplay();
    if (!display || !window_)
        return;
    XDestroyWindow(display, window_);
    XFlush(display);
}

void XwaylandFocusAnchor::show()
{
    Display* display = qtDisplay();
    if (!display || shown_)
        return;
    if (!window_)
        window_ = makeWindow(display);
    // A user time of 0 asks the window manager not to activate the window
    // as it maps it.
    long never = 0;
    XChangeProperty(display, window_, atom(display, "_NET_WM_USER_TIME"), XA_CARDINAL, 32, PropModeReplace,
        reinterpret_cast<unsigned char*>(&never), 1);
    writeStates(display, window_);
    XMapWindow(display, window_);
    shown_ = true;
    XFlush(display);
}

bool XwaylandFocusAnchor::activate()
{
    Display* display = qtDisplay();
    if (!display)
        return false;
    if (!window_)
        window_ = makeWindow(display);
    const bool mapped = !shown_;
    if (mapped) {
        XDeleteProperty(display, window_, atom(display, "_NET_WM_USER_TIME"));
        writeStates(display, window_);
        XMapWindow(display, window_);
        shown_ = true;
    }
    // Asked again while shown: another window may have become active
    // meanwhile. Only asked: moving the X focus ourselves would leave the
    // compositor with no active X window.
    askForActivation(window_);
    return mapped;
}

void XwaylandFocusAnchor::withdraw()
{
    Display* display = qtDisplay();
    if (!display || !shown_)
        return;
    // Withdrawn as a managed window leaves: the compositor activates the
    // window it had before.
    XWithdrawWindow(display, window_, DefaultScreen(display));
    shown_ = false;
    XFlush(display);
}

} // namespace mirel::notch

#include "native/notch/platform/xwayland/XwaylandMenuPanel.h"

#include <QEvent>

#include <unistd.h>

#include "native/notch/platform/x11/X11Access.h"

// After Xlib, which it builds on.
#include <X11/Xatom.h>

namespace mirel::notch {
namespace {

// Whether the compositor's active window is one of this program's: the
// window that holds the keyboard for the widget.
bool keysComeHere()
{
    Display* display = qtDisplay();
    if (!display)
        return false;
    auto active = propertyValue(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (!active || *active == 0)
        return false;
    auto process = propertyValue(display, ::Window(*active), "_NET_WM_PID", XA_CARDINAL);
    return process == static_cast<unsigned long>(::getpid());
}

} // namespace

XwaylandMenuPanel::XwaylandMenuPanel(QWidget& panel, Hold hold)
    : panel_(panel)
    , hold_(hold)
    , keyboard_(panel)
    , activeWindow_([this](unsigned long active) { activeWindowChanged(active); })
{
    if (keyboard_.applies())
        panel_.installEventFilter(this);
}

XwaylandMenuPanel::~XwaylandMenuPanel()
{
    if (keyboard_.applies())
        panel_.removeEventFilter(this);
}

bool XwaylandMenuPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &panel_)
        return false;
    if (event->type() == QEvent::Show) {
        held_ = false;
        if (hold_ == Hold::UnlessTheKeysComeHere && keysComeHere())
            return false;
        activeWindow_.start();
        keyboard_.hold();
    } else if (event->type() == QEvent::Hide) {
        activeWindow_.stop();
        keyboard_.release();
    }
    return false;
}

void XwaylandMenuPanel::activeWindowChanged(unsigned long active)
{
    if (!panel_.isVisible())
        return;
    // The compositor may name no window or the one before for a moment
    // while it activates ours: only a change after ours was active is the
    // user's. A click on an X window reaches the panel's own grab of the
    // pointer, which closes it; an X window made active otherwise may be
    // the compositor handing the keyboard back late, after the panel shown
    // before. No X window active means a Wayland window has the keyboard.
    if (active != 0 && active == keyboard_.anchorWindow())
        held_ = true;
    else if (held_ && active == 0)
        panel_.hide();
}

} // namespace mirel::notch

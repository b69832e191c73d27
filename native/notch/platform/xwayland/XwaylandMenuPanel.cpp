#include "native/notch/platform/xwayland/XwaylandMenuPanel.h"

#include <QEvent>

namespace mirel::notch {

XwaylandMenuPanel::XwaylandMenuPanel(QWidget& panel)
    : panel_(panel)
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

#include "native/notch/program/XwaylandMenuPanel.h"

#include <QEvent>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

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
    // user's.
    if (active != 0 && active == keyboard_.anchorWindow()) {
        held_ = true;
        return;
    }
    if (held_ && !ours(active))
        panel_.hide();
}

bool XwaylandMenuPanel::ours(unsigned long window) const
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection() || window == 0)
        return false;
    // Window ids begin with the id of the client that made them.
    const unsigned long idMask = xcb_get_setup(x11->connection())->resource_id_mask;
    return (window & ~idMask) == (panel_.winId() & ~idMask);
}

} // namespace mirel::notch

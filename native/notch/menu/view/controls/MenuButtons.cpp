/*
 * Implements a button that is either a full-width row or a compact icon button, around a
 * horizontal layout of content. Its background opacity comes from ControlRules for the current
 * enabled, down and hover state. The same rounded rectangle is used both for painting and for hit
 * testing, and every child widget is made transparent to the mouse, so the button gets every click
 * inside its shape.
 */
#include "native/notch/menu/view/controls/MenuButtons.h"

#include <QChildEvent>
#include <QPainter>

#include "native/notch/menu/view/controls/ControlRules.h"
#include "native/notch/menu/view/controls/MenuLook.h"
#include "native/notch/menu/view/controls/MenuMetrics.h"

namespace mirel::notch {

MenuButton::MenuButton(Kind kind, QWidget* parent)
    : HoverRepainted(parent)
    , kind_(kind)
    , content_(new QHBoxLayout(this))
{
    if (kind_ == Kind::row) {
        // Rows stretch across the width and take the shared row padding; icon buttons keep their
        // size and a fixed 7-pixel inset.
        content_->setContentsMargins(MenuMetrics::rowPadding);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        content_->setContentsMargins(7, 7, 7, 7);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    content_->setSpacing(8);
    setFocusPolicy(Qt::NoFocus);
    // Asks Qt for hover events, which the hover state used by backgroundOpacity depends on.
    setAttribute(Qt::WA_Hover);
}

double MenuButton::backgroundOpacity() const
{
    return kind_ == Kind::row ? rowBackgroundOpacity(isEnabled(), isDown(), hovered())
                              : iconButtonBackgroundOpacity(isEnabled(), isDown(), hovered());
}

double MenuButton::cornerRadius() const
{
    return kind_ == Kind::row ? 10 : 8;
}

void MenuButton::paintEvent(QPaintEvent*)
{
    double opacity = backgroundOpacity();
    // At zero opacity nothing at all is painted, so the parent's background shows through
    // unchanged.
    if (opacity <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedPath(rect(), cornerRadius()), withOpacity(MenuLook::fromPalette(palette()).primary, opacity));
}

void MenuButton::changeEvent(QEvent* event)
{
    // The background opacity depends on isEnabled, so enabling or disabling the button has to
    // trigger a repaint.
    if (event->type() == QEvent::EnabledChange)
        update();
    HoverRepainted::changeEvent(event);
}

bool MenuButton::event(QEvent* event)
{
    // Content never takes the pointer: the whole shape is the button.
    if (event->type() == QEvent::ChildPolished) {
        // Each child widget is switched to mouse-transparent as it is polished, so clicks fall
        // through to the button.
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    return HoverRepainted::event(event);
}

bool MenuButton::hitButton(const QPoint& position) const
{
    // Clicks in the corners outside the rounded radius do not count as hits.
    return roundedPath(rect(), cornerRadius()).contains(QPointF(position));
}

} // namespace mirel::notch

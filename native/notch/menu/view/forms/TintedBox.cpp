/*
 * Paints its whole rect as a rounded path of `radius_`, filled with the palette's primary colour
 * at `opacity_`. Both values are fixed at construction, and child widgets draw on top.
 */
#include "native/notch/menu/view/forms/TintedBox.h"

#include <QPainter>

#include "native/notch/menu/view/controls/ControlRules.h"
#include "native/notch/menu/view/controls/MenuLook.h"

namespace mirel::notch {

TintedBox::TintedBox(double radius, double opacity, QWidget* parent)
    : QWidget(parent)
    , radius_(radius)
    , opacity_(opacity)
{
}

void TintedBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedPath(rect(), radius_), withOpacity(MenuLook::fromPalette(palette()).primary, opacity_));
}

} // namespace mirel::notch

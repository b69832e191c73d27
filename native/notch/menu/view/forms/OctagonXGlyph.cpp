/*
 * Paints the path from `octagonXPath` over the whole fixed 16 by 16 rect, as a stroke with no
 * fill.
 */
#include "native/notch/menu/view/forms/OctagonXGlyph.h"

#include <QPainter>

#include "native/notch/menu/view/controls/ControlRules.h"
#include "native/notch/menu/view/controls/MenuLook.h"

namespace mirel::notch {

OctagonXGlyph::OctagonXGlyph(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(16, 16);
}

void OctagonXGlyph::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The colour is read again from the palette and `isEnabled()` on every paint, so a disabled
    // glyph uses the primary tone's disabled colour.
    QColor colour = toneColour(MenuLook::fromPalette(palette()), MenuTone::primary, isEnabled());
    painter.setPen(QPen(colour, 1.35, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(octagonXPath(QRectF(rect())));
}

} // namespace mirel::notch

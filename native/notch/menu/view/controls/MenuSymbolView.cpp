/*
 * Paints one named menu symbol, centred in a widget sized to its frame. The colour comes from the
 * palette's look at each paint, and each setter repaints only when its value changes.
 */
#include "native/notch/menu/view/controls/MenuSymbolView.h"

#include <cmath>

#include <QPainter>

#include "native/notch/menu/view/controls/MenuSymbols.h"

namespace mirel::notch {

MenuSymbolView::MenuSymbolView(QString name, QSizeF frame, MenuTone tone, QWidget* parent)
    : QWidget(parent)
    , name_(std::move(name))
    , frame_(frame)
    , tone_(tone)
{
    // The frame is rounded up, so a fractional frame such as 17.5 gets 18 pixels and is not
    // clipped.
    setFixedSize(QSize(int(std::ceil(frame.width())), int(std::ceil(frame.height()))));
}

void MenuSymbolView::setName(const QString& name)
{
    if (name != name_) {
        name_ = name;
        update();
    }
}

void MenuSymbolView::setTone(MenuTone tone)
{
    if (tone != tone_) {
        tone_ = tone;
        update();
    }
}

void MenuSymbolView::setRotation(double degrees)
{
    if (degrees != rotation_) {
        rotation_ = degrees;
        update();
    }
}

void MenuSymbolView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF frame(QPointF(0, 0), frame_);
    frame.moveCenter(QRectF(rect()).center());
    // The turn pivots on the frame's centre: move there, rotate, then move back.
    if (rotation_ != 0) {
        painter.translate(frame.center());
        painter.rotate(rotation_);
        painter.translate(-frame.center());
    }
    (void)paintMenuSymbol(painter, name_, frame, toneColour(MenuLook::fromPalette(palette()), tone_, isEnabled()));
}

} // namespace mirel::notch

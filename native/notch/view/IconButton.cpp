/*
 * Draws a button from its Look and theme colours into a kept image in device pixels, redraws that
 * image only when something it shows changes, and then copies it to the widget. The theme's
 * colours are read once, at construction. setLook also resizes the button to its frame, while
 * setColor and setHighlighted repaint only on a real change.
 */
#include "native/notch/view/IconButton.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "native/notch/view/PaintBasics.h"

namespace mirel::notch {

IconButton::IconButton(const Look& look, const Theme& theme, QWidget* parent)
    : HoverRepainted(parent)
    , look_(look)
    , color_(theme.secondary)
    , plate_(theme.plate)
    , glyph_(theme.discGlyph)
    , material_(theme.material)
{
    // sizeHint reads look_, so look_ must be set before this line; the fixed size keeps layouts
    // from stretching the button.
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void IconButton::setLook(const Look& look)
{
    look_ = look;
    setFixedSize(sizeHint());
    update();
}

void IconButton::setColor(QColor color)
{
    if (color_ != color) {
        color_ = color;
        update();
    }
}

void IconButton::setHighlighted(bool on)
{
    if (highlighted_ != on) {
        highlighted_ = on;
        update();
    }
}

QSize IconButton::sizeHint() const
{
    // Rounded up so a fractional frame is never clipped: a frame of 32.5 gives a 33 by 33 button.
    int side = int(std::ceil(look_.frame));
    return {side, side};
}

void IconButton::paintEvent(QPaintEvent*)
{
    // Every input that paintButton reads from the widget's state, compared as one value: a change
    // of hover, press, enabled state, size or screen scale makes a new picture, and anything else
    // reuses the kept one.
    Drawn now{look_, color_, size(), devicePixelRatioF(), isEnabled(), isDown(), hovered(), highlighted_};
    if (picture_.isNull() || now != drawn_) {
        picture_ = clearPicture(QSizeF(now.size), now.scale);
        QPainter layer(&picture_);
        paintButton(layer);
        drawn_ = now;
    }
    QPainter(this).drawImage(QPointF(0, 0), picture_);
}

void IconButton::paintButton(QPainter& painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF frame = rect();
    // A rounded square has a fixed corner of 7; otherwise half the width turns the square frame
    // into a circle.
    double radius = look_.roundedSquare ? 7 : frame.width() / 2;
    if (look_.backed) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(material_);
        painter.drawRoundedRect(frame, radius, radius);
    }
    if (!isEnabled())
        painter.setOpacity(0.4);
    // A press shades at 0.2, and a hover at 0.12 where the look allows it. A highlighted button
    // keeps at least 0.2, and a disabled one gets no shade at all.
    double background = isDown() ? 0.2 : (hovered() && look_.hoverBackground ? 0.12 : 0);
    if (highlighted_)
        background = std::max(background, 0.2);
    if (background > 0 && isEnabled()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(plate_, background));
        painter.drawRoundedRect(frame, radius, radius);
    }
    QRectF iconRect(frame.center().x() - look_.iconSize / 2, frame.center().y() - look_.iconSize / 2,
        look_.iconSize, look_.iconSize);
    if (look_.filledDisc) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_);
        painter.drawEllipse(iconRect);
        // The glyph is inset by 18% on each side, so on a 16-point disc it is drawn in a
        // 10.24-point square, in the glyph colour over the disc.
        QRectF inner = iconRect.adjusted(iconRect.width() * 0.18, iconRect.height() * 0.18,
            -iconRect.width() * 0.18, -iconRect.height() * 0.18);
        painter.setPen(QPen(glyph_, look_.stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(lineIconPath(look_.icon, inner));
        return;
    }
    painter.setPen(QPen(color_, look_.stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(lineIconPath(look_.icon, iconRect));
}

} // namespace mirel::notch

/*
 * Draws a busy indicator: a faint full ring with a 100-degree arc on top, which a 50 ms timer
 * moves on by 15 degrees per tick, so 24 ticks make one turn. Showing the widget starts the timer
 * and hiding it stops it.
 */
#include "native/notch/menu/view/controls/BusySpinner.h"

#include <QPainter>

#include "native/notch/menu/view/controls/MenuLook.h"

namespace mirel::notch {

BusySpinner::BusySpinner(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(16, 16);
    timer_.setInterval(50);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
        // Wrapping at 24 keeps step_ in 0…23, and 24 steps of 15 degrees cover exactly 360.
        step_ = (step_ + 1) % 24;
        update();
    });
}

void BusySpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    MenuLook look = MenuLook::fromPalette(palette());
    QRectF ring = QRectF(rect()).adjusted(2, 2, -2, -2);
    painter.setPen(QPen(withOpacity(look.primary, 0.18), 2));
    painter.drawEllipse(ring);
    painter.setPen(QPen(look.secondary, 2, Qt::SolidLine, Qt::RoundCap));
    // Qt takes arc angles in sixteenths of a degree, with positive angles counter-clockwise, so
    // the negative start turns the arc clockwise; at step 6 the arc starts at -90 degrees.
    painter.drawArc(ring, -step_ * 15 * 16, 100 * 16);
}

void BusySpinner::showEvent(QShowEvent* event)
{
    timer_.start();
    QWidget::showEvent(event);
}

void BusySpinner::hideEvent(QHideEvent* event)
{
    timer_.stop();
    QWidget::hideEvent(event);
}

} // namespace mirel::notch

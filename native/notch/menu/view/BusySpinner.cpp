/*
 * Spins while shown: the timer advances step_ once every 80 ms and repaints, and paintEvent draws
 * twelve spokes 30 degrees apart.
 */
#include "native/notch/menu/view/BusySpinner.h"

#include <QPainter>

namespace mirel::notch {

BusySpinner::BusySpinner(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(16, 16);
    timer_.setInterval(80);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % 12;
        update();
    });
}

void BusySpinner::showEvent(QShowEvent*)
{
    timer_.start();
}

void BusySpinner::hideEvent(QHideEvent*)
{
    timer_.stop();
}

void BusySpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    QColor spoke = palette().color(QPalette::WindowText);
    for (int index = 0; index < 12; ++index) {
        // The spoke at index step_ gets alpha 0.15 and the one just before it gets 0.9. With step_
        // 3, spoke 2 is brightest and spoke 3 faintest.
        spoke.setAlphaF(0.15f + 0.75f * float((index - step_ + 12) % 12) / 11.0f);
        painter.setPen(QPen(spoke, 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -3.5), QPointF(0, -7));
        painter.rotate(30);
    }
}

} // namespace mirel::notch

/*
 * Paints the remove button of an attached file: a circle whose fill follows two eased values,
 * hover and press, and a line icon whose ink and stroke width follow hover. Enter and leave events
 * drive the hover value, and the pressed and released signals drive the press value. Each change
 * of either value schedules a repaint, and paintEvent reads their current values.
 */
#include "native/notch/view/FileActionButton.h"

#include <QPainter>

#include "native/notch/view/PaintBasics.h"

namespace mirel::notch {

namespace {

constexpr auto kEase = std::chrono::milliseconds(80);
constexpr double kHoverFill = 0.09;
constexpr double kPressFill = 0.14;
constexpr double kRestInk = 0.65;
// The icon's stroke stands for the label's weight: regular, semibold on hover.
constexpr double kRegularStroke = 1.3;
constexpr double kSemiboldStroke = 1.8;
// The cross spans 10 of the 24 units of its square: about the 7 points of
// the glyph at 11 points.
constexpr double kIconSide = 16;

// Linear blend: a share of 0 gives `from`, 1 gives `to`, with nothing clamped.
double between(double from, double to, double share)
{
    return from + (to - from) * share;
}

} // namespace

FileActionButton::FileActionButton(LineIcon icon, const QString& title, const Theme& theme, QWidget* parent)
    : QAbstractButton(parent)
    , icon_(icon)
    , theme_(theme)
{
    // The size is fixed at kSide by kSide, so the painted circle always fills a square.
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setToolTip(title);
    setAccessibleName(title);
    for (Transition* motion : {&hover_, &press_}) {
        motion->setReduceMotion(theme.reduceMotion);
        // Every step of either transition repaints the button, so paintEvent needs no timer of its
        // own.
        motion->changed = [this] { update(); };
    }
    QObject::connect(this, &QAbstractButton::pressed, this, [this] { press_.run(1, Timing::easeOut(kEase)); });
    QObject::connect(this, &QAbstractButton::released, this, [this] { press_.run(0, Timing::easeOut(kEase)); });
}

void FileActionButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    double hovered = hover_.value();
    double pressed = press_.value();
    // Hover's fill is blended toward the press fill by the press share; for example, hovered 1 and
    // pressed 0.5 gives 0.09 + (0.14 − 0.09) × 0.5 = 0.115.
    double fill = between(kHoverFill * hovered, kPressFill, pressed);
    if (fill > 0) {
        // The circle shrinks by up to one unit on each side as the press completes.
        double inset = pressed;
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(theme_.plate, fill));
        painter.drawEllipse(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
    }
    QColor ink = withOpacity(theme_.primary, between(kRestInk, 1, hovered));
    painter.setPen(QPen(ink, between(kRegularStroke, kSemiboldStroke, hovered), Qt::SolidLine, Qt::RoundCap,
        Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    QPointF centre = QRectF(rect()).center();
    painter.drawPath(lineIconPath(icon_,
        QRectF(centre.x() - kIconSide / 2, centre.y() - kIconSide / 2, kIconSide, kIconSide)));
}

void FileActionButton::enterEvent(QEnterEvent* event)
{
    hover_.run(1, Timing::easeOut(kEase));
    QAbstractButton::enterEvent(event);
}

void FileActionButton::leaveEvent(QEvent* event)
{
    hover_.run(0, Timing::easeOut(kEase));
    QAbstractButton::leaveEvent(event);
}

} // namespace mirel::notch

#pragma once
// The two glass backgrounds and the animated widget icon, painted with
// QPainter from the theme and a phase given by the caller: painting never
// reads a clock, so a frame is the same in a test as on screen.

#include <vector>

#include <QColor>
#include <QConicalGradient>
#include <QImage>
#include <QPainter>
#include <QRectF>

#include "native/notch/view/Theme.h"

namespace mirel::notch {

struct GradientStop {
    double position = 0;
    QColor color;
};

// An angular gradient as drawn clockwise from `startDegrees` (0 at three
// o'clock, y downwards), made into Qt's conical gradient, whose angle and
// stops run counter-clockwise: the start angle is negated and the stops
// mirrored.
QConicalGradient clockwiseGradient(QPointF centre, double startDegrees, const std::vector<GradientStop>& stops);

// Seconds since 1 January 2001 for a time in seconds since 1970.
double secondsSince2001(double unixSeconds);

// The composer's beam turns once in 6 s; with reduce motion it rests at 90.
double beamAngle(double unixSeconds, bool reduceMotion);
// The icon's colours turn once in 8 s; with reduce motion they rest at 0.
double iconGradientAngle(double unixSeconds, bool reduceMotion);

void paintPromptGlass(QPainter& painter, const QRectF& rect, const Theme& theme, bool active, double beamDegrees);
void paintFrostedGlass(QPainter& painter, const QRectF& rect, double radius, const Theme& theme);

// The widget icon's image, loaded once: beside the program in the resource
// folder, else none (then the icon draws nothing).
const QImage& widgetIconImage();
void paintWidgetIcon(QPainter& painter, const QRectF& rect, const QImage& image, const Theme& theme, bool active,
    double gradientDegrees);

} // namespace mirel::notch

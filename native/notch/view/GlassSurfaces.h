#pragma once
// The two glass backgrounds and the animated widget icon, painted with
// QPainter from the theme and a phase given by the caller: painting never
// reads a clock, so a frame is the same in a test as on screen.

#include <cstdint>
#include <vector>

#include <QColor>
#include <QConicalGradient>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QRegion>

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

// The composer's glass with its beam. The glass and where the beam shows
// (its blurred glow and its line) are pictures kept per size and scale; a
// frame of the beam only colours them with the turning gradient, so a frame
// costs a gradient fill, not a blur and a path (the glow is the band's blur
// coloured by the beam, which differs from the beam's own blur by less than
// the eye sees at 4 points).
class PromptGlass {
public:
    void paint(QPainter& painter, const QRectF& rect, const Theme& theme, bool active, double beamDegrees);

    // The part of `rect` that a frame of the beam at `beamDegrees` lights:
    // where a frame must be drawn again when the beam moves.
    static QRectF beamBounds(const QRectF& rect, double beamDegrees);
    // The same, less the middle of the glass that the beam's glow never
    // reaches, once a frame has been painted at this size: the part a
    // frame must really draw again.
    QRegion beamRegion(const QRectF& rect, double beamDegrees) const;

private:
    struct Pictures {
        QSize pixels;
        double scale = 0;
        bool dark = true;
        bool operator==(const Pictures&) const = default;
    };
    void prepare(const QRectF& rect, double scale, const Theme& theme);

    Pictures kept_;
    QImage glass_;
    // Where the beam shows and how strongly, white, in device pixels.
    QImage beamCoverage_;
    // Each device pixel's place on the beam's turn, and the beam's colours
    // along the turn from its start.
    std::vector<std::uint16_t> turnSteps_;
    std::vector<QRgb> beamColours_;
    // How far in from every edge, in device pixels, the beam shows at all.
    int beamReach_ = 0;
    // The last frame of the beam, kept for its memory.
    QImage frame_;
};

// One frame of the composer's glass, made afresh (tests, single pictures).
void paintPromptGlass(QPainter& painter, const QRectF& rect, const Theme& theme, bool active, double beamDegrees);
void paintFrostedGlass(QPainter& painter, const QRectF& rect, double radius, const Theme& theme);

// The widget icon's image, loaded once: beside the program in the resource
// folder, else none (then the icon draws nothing).
const QImage& widgetIconImage();
void paintWidgetIcon(QPainter& painter, const QRectF& rect, const QImage& image, const Theme& theme, bool active,
    double gradientDegrees);

} // namespace mirel::notch

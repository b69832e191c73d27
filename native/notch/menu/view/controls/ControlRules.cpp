/*
 * Holds the menu controls' drawing rules as pure functions of their state: background opacities,
 * switch grey levels, the download share and the Quit glyph's path. Painters and tests call the
 * same functions, so a changed constant shows up in both.
 */
#include "native/notch/menu/view/controls/ControlRules.h"

#include <algorithm>
#include <cmath>

namespace mirel::notch {

namespace {

// Disabled wins over everything and pressed wins over hovered; with none of these the background
// opacity is 0.
double backgroundOpacity(bool enabled, bool pressed, bool hovered, double pressedOpacity, double hoveredOpacity)
{
    if (!enabled)
        return 0;
    if (pressed)
        return pressedOpacity;
    return hovered ? hoveredOpacity : 0;
}

} // namespace

double rowBackgroundOpacity(bool enabled, bool pressed, bool hovered)
{
    return backgroundOpacity(enabled, pressed, hovered, 0.14, 0.08);
}

double iconButtonBackgroundOpacity(bool enabled, bool pressed, bool hovered)
{
    return backgroundOpacity(enabled, pressed, hovered, 0.18, 0.10);
}

double switchTrackGrey(bool on, bool dark)
{
    if (on)
        return 0.55;
    return dark ? 0.26 : 0.78;
}

double switchKnobGrey(bool on)
{
    return on ? 0.95 : 0.65;
}

double switchFaceOpacity(bool enabled)
{
    return enabled ? 1 : 0.45;
}

double downloadBarFraction(std::optional<double> fraction)
{
    // Needed because std::clamp passes NaN through unchanged, since every comparison with NaN is
    // false.
    if (!fraction || std::isnan(*fraction))
        return 0;
    return std::clamp(*fraction, 0.0, 1.0);
}

QPainterPath octagonXPath(const QRectF& rect)
{
    // One grid unit is the shorter side over 24, and the grid is centred; for a 32 by 16 rect, u
    // is 2/3 and x0 is 16 - 8 = 8.
    const double u = std::min(rect.width(), rect.height()) / 24;
    const double x0 = rect.center().x() - 12 * u;
    const double y0 = rect.center().y() - 12 * u;
    auto at = [&](double a, double b) { return QPointF(x0 + a * u, y0 + b * u); };

    QPainterPath path;
    // The eight corners of an octagon inset 2 units on the grid, each cut corner running 5.86
    // units along both axes.
    path.moveTo(at(7.86, 2));
    for (auto [a, b] : {std::pair{16.14, 2.0}, {22, 7.86}, {22, 16.14}, {16.14, 22}, {7.86, 22}, {2, 16.14}, {2, 7.86}})
        path.lineTo(at(a, b));
    path.closeSubpath();
    // The cross is two separate open subpaths, so it is meant to be stroked, not filled.
    path.moveTo(at(9, 9));
    path.lineTo(at(15, 15));
    path.moveTo(at(15, 9));
    path.lineTo(at(9, 15));
    return path;
}

} // namespace mirel::notch

#pragma once
// What the menu's controls draw, as plain functions: the painters and the
// tests read the same answers.

#include <optional>

#include <QPainterPath>
#include <QRectF>

#include "native/notch/view/PaintBasics.h"

namespace mirel::notch {

// Opacity of the primary colour behind a list row: pressed beats hovered,
// and a disabled row has no background at all.
double rowBackgroundOpacity(bool enabled, bool pressed, bool hovered);
// The same for the compact icon buttons.
double iconButtonBackgroundOpacity(bool enabled, bool pressed, bool hovered);

// White levels of the switch: the track by state and appearance, the knob
// by state; a disabled switch is drawn faded as a whole.
double switchTrackGrey(bool on, bool dark);
double switchKnobGrey(bool on);
double switchFaceOpacity(bool enabled);
inline constexpr double kSwitchWidth = 38;
inline constexpr double kSwitchHeight = 22;

// The filled share of a download bar: none, negative and NaN give 0,
// more than 1 gives 1.
double downloadBarFraction(std::optional<double> fraction);
inline constexpr double kDownloadBarHeight = 4;

// The Quit row's glyph: an octagon and a cross on a 24-unit grid, centred
// in `rect` at the scale of its shorter side. Meant to be stroked.
QPainterPath octagonXPath(const QRectF& rect);

} // namespace mirel::notch

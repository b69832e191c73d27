#pragma once
// Where the widget sits: the screen it belongs to, the notch geometry the
// views draw around, the size the surface must have and the panel's frame,
// as pure functions of the screens and the content. Coordinates are those
// of the desktop: origin at the top-left, y growing downwards.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace mirel::notch {

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Point {
    double x = 0;
    double y = 0;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double midX() const { return x + width / 2; }
    // Left and top edges belong to the rectangle, right and bottom do not.
    bool contains(Point p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
    bool operator==(const Rect&) const = default;
};

struct ScreenInfo {
    Rect frame;
    double topSafeInset = 0; // above 0 only on a screen with a notch
    double auxiliaryTopLeftWidth = 0;
    double auxiliaryTopRightWidth = 0;
    double scale = 1;
    bool primary = false;
};

// The screen the widget belongs to: the first with a notch, else the
// primary one, else the first; none without screens.
std::optional<ScreenInfo> widgetScreen(const std::vector<ScreenInfo>& screens);

// 1-based position of the first screen whose frame holds `pointer`; 1 when none does.
int displayNumber(const std::vector<ScreenInfo>& screens, Point pointer);

struct ScreenGeometry {
    double notchWidth = 0;
    double topHeight = 24;
    double reviewHeight = 500;
    double displayScale = 1;
    double contentWidth = 372;
};

ScreenGeometry screenGeometry(const ScreenInfo& screen, double preferredWidth);

// Width of the collapsed surface: the notch (120 without one), 72 more
// while voice or computer use runs.
double collapsedWidth(double notchWidth, bool busy);

// Size the surface must have now.
Size targetSize(const ScreenInfo& screen, const ScreenGeometry& geometry, bool expanded, Size contentSize,
    double collapsed);

// The panel: a transparent sheet as tall as the screen and at most 980 wide,
// whose top edge and centre stay where `reference` has them.
Rect panelFrame(const ScreenInfo& screen, const Rect& reference);

// Whether the rounded surface of `size`, with `cornerRadius`, holds the
// local point (origin at the surface's top-left corner).
bool roundedSurfaceContains(Size size, double cornerRadius, Point local);

// A notch given by a test to a screen that has none: "INSET,LEFT,RIGHT"
// (top safe-area inset, auxiliary top-left and top-right widths). None for
// anything else, negative numbers included.
struct NotchOverride {
    double topSafeInset = 0;
    double auxiliaryTopLeftWidth = 0;
    double auxiliaryTopRightWidth = 0;
    bool operator==(const NotchOverride&) const = default;
};
std::optional<NotchOverride> parseNotchOverride(std::string_view text);

} // namespace mirel::notch

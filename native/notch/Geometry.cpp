/*
 * Pure arithmetic over screen records. It chooses the widget's screen, derives notch and content
 * sizes, sizes the surface and places the panel, and adds a rounded hit test and a parser for a
 * notch given by a test.
 */
#include "native/notch/Geometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace mirel::notch {

std::optional<ScreenInfo> widgetScreen(const std::vector<ScreenInfo>& screens)
{
    for (const auto& screen : screens) {
        if (screen.topSafeInset > 0)
            return screen;
    }
    for (const auto& screen : screens) {
        if (screen.primary)
            return screen;
    }
    if (screens.empty())
        return std::nullopt;
    return screens.front();
}

int displayNumber(const std::vector<ScreenInfo>& screens, Point pointer)
{
    for (std::size_t i = 0; i < screens.size(); ++i) {
        if (screens[i].frame.contains(pointer))
            return static_cast<int>(i) + 1;
    }
    return 1;
}

ScreenGeometry screenGeometry(const ScreenInfo& screen, double preferredWidth)
{
    ScreenGeometry geometry;
    bool notch = screen.topSafeInset > 0;
    // The notch width is what the two auxiliary areas leave of the top edge: 1512 - 640 - 640 =
    // 232.
    geometry.notchWidth
        = notch ? screen.frame.width - screen.auxiliaryTopLeftWidth - screen.auxiliaryTopRightWidth : 0;
    geometry.topHeight = notch ? screen.topSafeInset : 24;
    // The result is kept within 220..540, so 982 - 38 - 140 = 804 gives 540.
    geometry.reviewHeight = std::clamp(screen.frame.height - geometry.topHeight - 140, 220.0, 540.0);
    geometry.displayScale = screen.scale;
    // Screen width less 100, raised to at least 280, then capped at preferredWidth: a 300-wide
    // screen gives 280.
    geometry.contentWidth = std::min(std::max(screen.frame.width - 100, 280.0), preferredWidth);
    return geometry;
}

double collapsedWidth(double notchWidth, bool busy)
{
    return (notchWidth > 0 ? notchWidth : 120) + (busy ? 72 : 0);
}

Size targetSize(const ScreenInfo& screen, const ScreenGeometry& geometry, bool expanded, Size contentSize,
    double collapsed)
{
    // Expanded, the height follows the content but stays 80 short of the screen; collapsed, the
    // surface is the top strip.
    if (expanded)
        return {geometry.contentWidth, std::min(screen.frame.height - 80, contentSize.height)};
    return {collapsed, geometry.topHeight};
}

Rect panelFrame(const ScreenInfo& screen, const Rect& reference)
{
    // The panel's centre keeps reference's midX: a 1440 reference and a 980 width give x = 720 -
    // 490 = 230.
    double width = std::min(screen.frame.width, 980.0);
    return {reference.midX() - width / 2, reference.y, width, screen.frame.height};
}

bool roundedSurfaceContains(Size size, double cornerRadius, Point local)
{
    if (local.x < 0 || local.y < 0 || local.x > size.width || local.y > size.height)
        return false;
    double radius = std::clamp(cornerRadius, 0.0, std::min(size.width, size.height) / 2);
    // Distance into the nearest corner's square; inside the straight edges
    // it is zero on one axis and the point is in.
    double dx = std::max({radius - local.x, local.x - (size.width - radius), 0.0});
    double dy = std::max({radius - local.y, local.y - (size.height - radius), 0.0});
    // With radius 24, the point (2, 2) lies 22 into the corner on both axes; 968 > 576, so it is
    // outside.
    return dx * dx + dy * dy <= radius * radius;
}

std::optional<NotchOverride> parseNotchOverride(std::string_view text)
{
    double values[3] = {};
    for (int i = 0; i < 3; ++i) {
        std::size_t comma = text.find(',');
        // The first two numbers must end at a comma and the last must not, so too few or too many
        // parts fail.
        if ((i < 2) != (comma != std::string_view::npos))
            return std::nullopt;
        std::string_view part = text.substr(0, comma);
        auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), values[i]);
        if (error != std::errc() || end != part.data() + part.size() || part.empty() || values[i] < 0)
            return std::nullopt;
        text = i < 2 ? text.substr(comma + 1) : std::string_view();
    }
    return NotchOverride{values[0], values[1], values[2]};
}

} // namespace mirel::notch

#include "native/notch/view/SurfaceLayout.h"

#include <algorithm>
#include <cmath>

namespace mirel::notch {

double snapToPixels(double points, double scale)
{
    if (scale <= 0)
        return points;
    // A product that lands a hair above a whole pixel through rounding
    // alone must not grow the surface by a pixel.
    return std::ceil(points * scale - 1e-9) / scale;
}

double responseScrollHeight(double contentHeight)
{
    return std::clamp(contentHeight, 28.0, 460.0);
}

bool filesDropAllowed(const DropConditions& conditions)
{
    return conditions.expanded && conditions.panelVisible && !conditions.reviewPending;
}

bool dragDropAllowed(const DropConditions& conditions, Size promptRow, Point local)
{
    return filesDropAllowed(conditions) && conditions.dropViewInPanel
        && roundedSurfaceContains(promptRow, kPromptRowRadius, local);
}

} // namespace mirel::notch

#include "native/notch/view/SurfaceLayout.h"

#include <algorithm>
#include <cctype>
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

std::vector<std::string> fileUrlsOnly(const std::vector<std::string>& urls)
{
    std::vector<std::string> files;
    for (const auto& url : urls) {
        // The scheme is case-insensitive; "file:" is the only one kept.
        if (url.size() > 5 && url[4] == ':' && std::equal(url.begin(), url.begin() + 4, "file", [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == b;
            }))
            files.push_back(url);
    }
    return files;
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

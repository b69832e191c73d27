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
    return std::clamp(contentHeight, kSmallestCard, kLargestCard);
}

int SettledHeight::settle(std::size_t contentKey, int measured)
{
    // A few heights are enough to see a cycle; a long series of different
    // ones is content that really changes.
    constexpr std::size_t kRemembered = 16;
    if (key_ != contentKey) {
        key_ = contentKey;
        seen_.clear();
        held_.reset();
    }
    if (held_) {
        held_ = std::max(*held_, measured);
        return *held_;
    }
    if (!seen_.empty() && seen_.back() == measured)
        return measured;
    auto earlier = std::find(seen_.begin(), seen_.end(), measured);
    if (earlier != seen_.end()) {
        held_ = *std::max_element(earlier, seen_.end());
        return *held_;
    }
    if (seen_.size() == kRemembered)
        seen_.erase(seen_.begin());
    seen_.push_back(measured);
    return measured;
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

#pragma once
// Small layout rules of the widget surface shared by painting, sizing and
// hit testing: pixel snapping, the conversation card's scroll height and
// the file-drop gate over the prompt row.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "native/notch/Geometry.h"

namespace mirel::notch {

// The surface snaps up to whole device pixels: 100.3 points at scale 2 are
// laid out as 100.5.
double snapToPixels(double points, double scale);

// The conversation card grows with its content from 28 to 460 points, then scrolls.
inline constexpr double kSmallestCard = 28;
inline constexpr double kLargestCard = 460;
double responseScrollHeight(double contentHeight);

// The measured height of content that has one height while it stays the
// same. Two layouts that disagree (a scroll bar that comes and goes, an
// estimate against a measure) would make the measure flip between two
// heights for ever, and the surface with it: a measure that comes back to
// a height it has left settles on the larger of the heights in between,
// and keeps it for that content. Content that changes starts afresh; a
// measure that grows past the settled height is taken.
class SettledHeight {
public:
    // The height to use for content known by `contentKey`, measured now.
    int settle(std::size_t contentKey, int measured);

private:
    std::optional<std::size_t> key_;
    // The heights measured for this content, oldest first, none twice in a row.
    std::vector<int> seen_;
    std::optional<int> held_;
};

// Corner radius of the prompt row, which is also the drop area's shape.
inline constexpr double kPromptRowRadius = 20;

struct DropConditions {
    bool expanded = false;
    bool panelVisible = false;
    bool reviewPending = false;
    bool dropViewInPanel = false;
};

// The file URLs among dragged URLs, in their order: a link from a
// browser is no file, and a drag that carries no file offers nothing.
std::vector<std::string> fileUrlsOnly(const std::vector<std::string>& urls);

// Whether dropped files may be taken at all: not while collapsed, hidden
// or reviewing a change.
bool filesDropAllowed(const DropConditions& conditions);

// Whether a drag at `local` (prompt-row coordinates) may be dropped: also
// refused near the row's corners, outside its rounding.
bool dragDropAllowed(const DropConditions& conditions, Size promptRow, Point local);

} // namespace mirel::notch

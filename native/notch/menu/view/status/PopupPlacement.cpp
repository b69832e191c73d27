/*
 * Computes the panel's rectangle, right-aligned 4 pixels below the anchor, moved above it when
 * there is no room below, then clamped into the available area. Also computes the status button's
 * corner position.
 */
#include "native/notch/menu/view/status/PopupPlacement.h"

#include <algorithm>

namespace mirel::notch {

QRect popupGeometry(const QRect& anchor, const QRect& available, const QSize& size)
{
    // Anchor (1000,0) sized 24×24 with a 340×280 panel gives x = 1024 − 340 = 684 and y = 24 + 4 =
    // 28.
    int x = anchor.right() + 1 - size.width();
    int y = anchor.bottom() + 1 + 4;
    // A panel that would leave the screen at the bottom opens above the item.
    if (y + size.height() > available.bottom() + 1)
        y = anchor.top() - 4 - size.height();
    // `std::max` keeps the upper bound at or above the lower one, so a panel wider than the area
    // is pinned to its left edge.
    x = std::clamp(x, available.left(), std::max(available.left(), available.right() + 1 - size.width()));
    y = std::clamp(y, available.top(), std::max(available.top(), available.bottom() + 1 - size.height()));
    return {QPoint(x, y), size};
}

QRect statusButtonGeometry(const QRect& available, const QSize& size, int margin)
{
    // With a 1280-wide area, margin 4 and size 24, this gives (1252, 4).
    return {QPoint(available.right() + 1 - margin - size.width(), available.top() + margin), size};
}

} // namespace mirel::notch

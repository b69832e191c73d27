#pragma once
// Where the panel appears: under the status item with their right edges
// aligned, kept inside the screen's available area.

#include <QRect>

namespace mirel::notch {

QRect popupGeometry(const QRect& anchor, const QRect& available, const QSize& size);
// The status button's place: the top right corner of the primary screen's
// available area, `margin` in from both edges.
QRect statusButtonGeometry(const QRect& available, const QSize& size, int margin = 4);

} // namespace mirel::notch

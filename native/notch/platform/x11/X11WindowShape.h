#pragma once
// The panel's X11 shapes. The input shape decides where clicks land: an
// empty one lets every click reach the windows below. The bounding shape
// decides which pixels exist at all: without a compositing manager the
// transparent parts of a translucent window are drawn black, so the panel
// is cut down to what it shows, and an empty bounding shape takes the
// window off the screen (and out of every screenshot) while it stays
// mapped. The window itself stays as it is; it is never recreated for this.
// Both do nothing off X11 (the offscreen platform of the tests).

#include <optional>

class QRegion;
class QWidget;

namespace mirel::notch {

// Each `shape` in the window's coordinates; none gives the window its whole
// rectangle back, an empty one lets every click through (input) or takes the
// window off the screen (bounding).
void setInputShape(QWidget& window, const std::optional<QRegion>& shape);
void setBoundingShape(QWidget& window, const std::optional<QRegion>& shape);

} // namespace mirel::notch

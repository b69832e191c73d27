#pragma once
// Click-through for the transparent panel: an empty X11 input shape lets
// every click reach the windows below, the full shape takes them again.
// The window itself stays as it is; it is never recreated for this.

class QWidget;

namespace mirel::notch {

// Does nothing off X11 (the offscreen platform of the tests).
void setInputPassThrough(QWidget& window, bool passThrough);

} // namespace mirel::notch

#pragma once
// Whether a compositing manager draws the screen: the owner of the
// `_NET_WM_CM_S<screen>` selection. Only with one do translucent windows
// blend with what is below them; without one their transparent pixels are
// drawn black.

namespace mirel::notch {

// False off X11 and without an owner.
bool compositingManagerRunning();

} // namespace mirel::notch

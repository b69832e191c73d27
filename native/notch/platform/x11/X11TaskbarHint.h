#pragma once
// Keeps a window out of taskbars, pagers and window lists: the desktop
// conventions' `_NET_WM_STATE_SKIP_TASKBAR` and `_NET_WM_STATE_SKIP_PAGER`.
// Window managers read the state when a window is mapped and drop it when
// the window is withdrawn, so it is written again before every show (Qt
// keeps what it finds there when it adds its own states); a window already
// on the screen asks the window manager with the conventions' message.
// Does nothing off X11.

class QWidget;

namespace mirel::notch {

// For the life of `window`.
void keepOutOfTaskbar(QWidget& window);

} // namespace mirel::notch

#include "native/screencapture/DisplayCheck.h"

#include <X11/Xlib.h>

namespace mirel::screencapture {

bool displayReachable()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XCloseDisplay(display);
    return true;
}

} // namespace mirel::screencapture

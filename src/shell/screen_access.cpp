#include "src/shell/screen_access.h"

#include <X11/Xlib.h>

namespace mirel::shell {

bool screenCaptureAllowed()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XCloseDisplay(display);
    return true;
}

bool requestScreenCaptureAccess()
{
    return screenCaptureAllowed();
}

} // namespace mirel::shell

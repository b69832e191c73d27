#include "src/shell/screen_access.h"

#include <cstdlib>
#include <string_view>

#include <X11/Xlib.h>

#include "common/test_hooks.h"

namespace mirel::shell {

bool screenCaptureAllowed()
{
    // Tests on a machine with a display still need to see a refusal.
    if (const char* forced = std::getenv(test_hooks::kScreenAccess); forced && std::string_view(forced) == "denied")
        return false;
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

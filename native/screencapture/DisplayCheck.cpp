#include "native/screencapture/DisplayCheck.h"

#include <cstdlib>
#include <thread>

#include <X11/Xlib.h>

namespace mirel::screencapture {

bool displayReachable(const std::function<bool()>& tryOpen, const std::function<void()>& pause)
{
    if (tryOpen())
        return true;
    pause();
    return tryOpen();
}

bool displayReachable()
{
    // Without a display name there is nothing to connect to, now or in a moment.
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return false;
    auto tryOpen = [] {
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return false;
        XCloseDisplay(display);
        return true;
    };
    return displayReachable(tryOpen, [] { std::this_thread::sleep_for(kDisplayRetryPause); });
}

} // namespace mirel::screencapture

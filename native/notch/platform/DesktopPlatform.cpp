/*
 * Picks the platform by asking Qt which backend it runs on. Anything but xcb gets the platform
 * that does nothing, and under xcb a check for Xwayland decides between the Xwayland and plain X11
 * platforms.
 */
#include "native/notch/platform/DesktopPlatform.h"

#include <QGuiApplication>

#include "native/notch/platform/none/NoDesktopPlatform.h"
#include "native/notch/platform/x11/X11Platform.h"
#include "native/notch/platform/xwayland/XwaylandKeyboard.h"
#include "native/notch/platform/xwayland/XwaylandPlatform.h"

namespace mirel::notch {

std::unique_ptr<DesktopPlatform> DesktopPlatform::choose()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return std::make_unique<NoDesktopPlatform>();
    if (runningOnXwayland())
        return std::make_unique<XwaylandPlatform>();
    return std::make_unique<X11Platform>();
}

} // namespace mirel::notch

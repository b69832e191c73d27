/*
 * Opens its own connection to the default display, reads the root window's `AT_SPI_BUS` property
 * as 8-bit text, and closes the connection again, so each call asks the server anew.
 */
#include "native/notch/platform/x11/X11AccessibilityBus.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace mirel::notch {

std::optional<std::string> x11AccessibilityBusAddress()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return std::nullopt;
    std::optional<std::string> address;
    // Only an atom the server already knows: without one, no window can hold the property, and
    // none is made.
    const Atom property = XInternAtom(display, "AT_SPI_BUS", True);
    if (property != None) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long left = 0;
        unsigned char* data = nullptr;
        // An address is short; a kilobyte is far more than any.
        if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1024, False, AnyPropertyType, &type,
                &format, &items, &left, &data)
                == Success
            && data) {
            if (format == 8 && items > 0)
                address = std::string(reinterpret_cast<const char*>(data), items);
            XFree(data);
        }
    }
    XCloseDisplay(display);
    return address;
}

} // namespace mirel::notch

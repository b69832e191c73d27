/*
 * Tells whether any client owns the compositing manager's selection for the default screen of Qt's
 * X connection.
 */
#include "native/notch/platform/x11/X11Compositor.h"

#include <string>

#include "native/notch/platform/x11/X11Access.h"

namespace mirel::notch {

bool compositingManagerRunning()
{
    Display* display = qtDisplay();
    if (!display)
        return false;
    // Interned once per process, for the screen of the display seen on the first call.
    static const Atom selection = [display] {
        std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
        return XInternAtom(display, name.c_str(), False);
    }();
    return XGetSelectionOwner(display, selection) != None;
}

} // namespace mirel::notch

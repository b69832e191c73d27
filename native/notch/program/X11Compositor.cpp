#include "native/notch/program/X11Compositor.h"

#include <string>

#include <QGuiApplication>

#include <X11/Xlib.h>

namespace mirel::notch {

bool compositingManagerRunning()
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11 ? x11->display() : nullptr;
    if (!display)
        return false;
    static const Atom selection = [display] {
        std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
        return XInternAtom(display, name.c_str(), False);
    }();
    return XGetSelectionOwner(display, selection) != None;
}

} // namespace mirel::notch

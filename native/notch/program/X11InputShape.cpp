#include "native/notch/program/X11InputShape.h"

#include <QGuiApplication>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace mirel::notch {

void setInputPassThrough(QWidget& window, bool passThrough)
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->display())
        return;
    Display* display = x11->display();
    auto id = static_cast<::Window>(window.winId());
    if (passThrough)
        XShapeCombineRectangles(display, id, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    else
        XShapeCombineMask(display, id, ShapeInput, 0, 0, None, ShapeSet);
    XFlush(display);
}

} // namespace mirel::notch

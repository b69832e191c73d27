#include "native/notch/platform/x11/X11HiddenWindow.h"

#include <QByteArray>
#include <QCoreApplication>

#include <X11/Xlib.h>
// After Xlib, which they build on.
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace mirel::notch {

unsigned long makeHiddenWindow(Display* display, bool takesKeyboard)
{
    XSetWindowAttributes attributes{};
    ::Window window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, CopyFromParent, InputOutput,
        CopyFromParent, 0, &attributes);
    const QByteArray name = QCoreApplication::applicationName().toUtf8();
    XClassHint classHint{const_cast<char*>("mirel-notch"), const_cast<char*>(name.constData())};
    XSetClassHint(display, window, &classHint);
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = takesKeyboard ? True : False;
    XSetWMHints(display, window, &hints);
    XSizeHints size{};
    size.flags = USPosition | PPosition;
    XSetWMNormalHints(display, window, &size);
    XShapeCombineRectangles(display, window, ShapeBounding, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    XShapeCombineRectangles(display, window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    return window;
}

} // namespace mirel::notch

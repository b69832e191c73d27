/*
 * Makes a one-pixel child of the root with empty shapes, labels it with the program's class, icon
 * and hints, and returns its id unmapped.
 */
#include "native/notch/platform/x11/X11HiddenWindow.h"

#include <vector>

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <X11/Xlib.h>
// After Xlib, which they build on.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace mirel::notch {
namespace {

// The application's window icon, as Qt gives it to the windows it makes:
// `_NET_WM_ICON`, each size's width and height and then its pixels as ARGB.
void setProgramIcon(Display* display, ::Window window)
{
    const QIcon icon = QGuiApplication::windowIcon();
    std::vector<unsigned long> data; // format 32 goes through Xlib as longs
    for (const QSize& size : icon.availableSizes()) {
        const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        // Each size takes 2 + width × height entries: a 16×16 image adds 258.
        data.push_back(static_cast<unsigned long>(image.width()));
        data.push_back(static_cast<unsigned long>(image.height()));
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            data.insert(data.end(), line, line + image.width());
        }
    }
    if (data.empty())
        return;
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
        reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
}

} // namespace

unsigned long makeHiddenWindow(Display* display, bool takesKeyboard)
{
    // Zeroed attributes with a value mask of 0: the window takes every default, at 0,0 of the
    // root, one pixel wide with no border.
    XSetWindowAttributes attributes{};
    ::Window window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, CopyFromParent, InputOutput,
        CopyFromParent, 0, &attributes);
    const QByteArray name = QCoreApplication::applicationName().toUtf8();
    // The instance name is fixed and the class is the application's name; `name` holds the bytes
    // the hint points to for the call.
    XClassHint classHint{const_cast<char*>("mirel-notch"), const_cast<char*>(name.constData())};
    XSetClassHint(display, window, &classHint);
    setProgramIcon(display, window);
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = takesKeyboard ? True : False;
    XSetWMHints(display, window, &hints);
    XSizeHints size{};
    // Flags alone, with no values: the window manager is told the position was chosen, and keeps
    // the window where it was made.
    size.flags = USPosition | PPosition;
    XSetWMNormalHints(display, window, &size);
    // Zero rectangles make each shape empty: nothing is drawn, and pointer events pass through to
    // what is below.
    XShapeCombineRectangles(display, window, ShapeBounding, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    XShapeCombineRectangles(display, window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    return window;
}

} // namespace mirel::notch

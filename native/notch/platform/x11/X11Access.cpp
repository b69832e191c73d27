// Qt before Xlib: Xlib's macros (None, KeyPress, FocusIn) would rename
// words of Qt's headers.
#include <QGuiApplication>

#include "native/notch/platform/x11/X11Access.h"

namespace mirel::notch {

Display* qtDisplay()
{
    // Null unless Qt runs on its X11 (xcb) platform.
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

std::vector<unsigned long> propertyValues(Display* display, ::Window window, Atom property, Atom type, long most)
{
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    // Reads from offset 0 at most `most` 32-bit units without deleting the property; a failed read
    // or an absent property yields no values.
    if (XGetWindowProperty(display, window, property, 0, most, False, type, &actual, &format, &count, &after, &data)
            != Success
        || !data)
        return values;
    // Xlib hands 32-bit values over as longs.
    if (actual == type && format == 32) {
        const auto* longs = reinterpret_cast<const unsigned long*>(data);
        values.assign(longs, longs + count);
    }
    // Freed on the type-mismatch path too, which returns empty.
    XFree(data);
    return values;
}

std::optional<unsigned long> propertyValue(Display* display, ::Window window, const char* name, Atom type)
{
    // only_if_exists is True, so an unknown name creates no atom and yields None.
    Atom property = XInternAtom(display, name, True);
    if (property == None)
        return std::nullopt;
    auto values = propertyValues(display, window, property, type, 1);
    // One unit is asked for, so the size here is 0 or 1.
    if (values.size() != 1)
        return std::nullopt;
    return values.front();
}

} // namespace mirel::notch

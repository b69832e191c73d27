#include "native/notch/platform/x11/X11WindowShape.h"

#include <vector>

#include <QRegion>
#include <QWidget>

#include "native/notch/platform/x11/X11Access.h"

// After Xlib, which it builds on.
#include <X11/extensions/shape.h>

namespace mirel::notch {

namespace {

void setShape(QWidget& window, int kind, const std::optional<QRegion>& shape)
{
    Display* display = qtDisplay();
    if (!display)
        return;
    auto id = static_cast<::Window>(window.winId());
    if (!shape) {
        XShapeCombineMask(display, id, kind, 0, 0, None, ShapeSet);
    } else {
        // Device pixels: the region is in the widget's logical coordinates.
        const double scale = window.devicePixelRatioF();
        std::vector<XRectangle> rectangles;
        for (const QRect& rect : *shape) {
            const int left = int(rect.left() * scale);
            const int top = int(rect.top() * scale);
            const int right = int((rect.right() + 1) * scale);
            const int bottom = int((rect.bottom() + 1) * scale);
            rectangles.push_back({static_cast<short>(left), static_cast<short>(top),
                static_cast<unsigned short>(right - left), static_cast<unsigned short>(bottom - top)});
        }
        XShapeCombineRectangles(display, id, kind, 0, 0, rectangles.data(), int(rectangles.size()), ShapeSet,
            Unsorted);
    }
    XFlush(display);
}

} // namespace

void setInputShape(QWidget& window, const std::optional<QRegion>& shape)
{
    setShape(window, ShapeInput, shape);
}

void setBoundingShape(QWidget& window, const std::optional<QRegion>& shape)
{
    setShape(window, ShapeBounding, shape);
}

} // namespace mirel::notch

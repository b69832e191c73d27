/*
 * Builds each line icon as a path in 24-unit grid coordinates and maps it into the caller's
 * rectangle. grid has one case per LineIcon value, made of lines, cubic curves, rounded rectangles
 * and ellipses. lineIconPath scales the grid path by the rectangle's size over 24 and moves it to
 * the rectangle's corner.
 */
#include "native/notch/view/IconShapes.h"

#include <QTransform>

namespace mirel::notch {
namespace {

QPainterPath grid(LineIcon icon)
{
    // Each of the enum's fifteen values has a case below; a value outside them leaves this path
    // empty, and it then strokes to nothing.
    QPainterPath p;
    // Both corner radii take the same grid value, so rounded corners scale with the icon just as
    // its lines do.
    auto rect = [&p](double x, double y, double w, double h, double r) { p.addRoundedRect(x, y, w, h, r, r); };
    switch (icon) {
    case LineIcon::Bot:
        // Each moveTo starts a new open subpath, so separate strokes are not joined to one another
        // when the caller strokes the path.
        p.moveTo(12, 8), p.lineTo(12, 4), p.lineTo(8, 4);
        rect(4, 8, 16, 12, 2);
        p.moveTo(2, 14), p.lineTo(4, 14);
        p.moveTo(20, 14), p.lineTo(22, 14);
        p.moveTo(15, 13), p.lineTo(15, 15);
        p.moveTo(9, 13), p.lineTo(9, 15);
        break;
    case LineIcon::MousePointer:
        p.moveTo(4.037, 4.688);
        p.cubicTo(3.871, 4.28, 4.28, 3.871, 4.688, 4.037);
        p.lineTo(20.688, 10.537);
        p.cubicTo(21.134, 10.718, 21.092, 11.364, 20.625, 11.484);
        p.lineTo(14.501, 13.064);
        p.cubicTo(13.796, 13.246, 13.245, 13.795, 13.063, 14.499);
        p.lineTo(11.484, 20.625);
        p.cubicTo(11.364, 21.092, 10.718, 21.134, 10.537, 20.688);
        // Joins the last curve back to the first point, so the outline is one closed loop with no
        // gap where it began.
        p.closeSubpath();
        break;
    case LineIcon::Monitor:
        rect(2, 3, 20, 14, 2);
        p.moveTo(8, 21), p.lineTo(16, 21);
        p.moveTo(12, 17), p.lineTo(12, 21);
        break;
    case LineIcon::Mic:
        rect(9, 2, 6, 13, 3);
        p.moveTo(19, 10), p.lineTo(19, 12);
        p.cubicTo(19, 15.866, 15.866, 19, 12, 19);
        p.cubicTo(8.134, 19, 5, 15.866, 5, 12);
        p.lineTo(5, 10);
        p.moveTo(12, 19), p.lineTo(12, 22);
        break;
    case LineIcon::Copy:
        // The front square is a whole rounded rectangle. The back one is only an open corner,
        // running from (4,16) up and across to (16,4), so it stops short of the front square,
        // which starts at 8.
        rect(8, 8, 14, 14, 2);
        p.moveTo(4, 16);
        p.cubicTo(2.9, 16, 2, 15.1, 2, 14);
        p.lineTo(2, 4);
        p.cubicTo(2, 2.9, 2.9, 2, 4, 2);
        p.lineTo(14, 2);
        p.cubicTo(15.1, 2, 16, 2.9, 16, 4);
        break;
    case LineIcon::Speaker:
        p.moveTo(11, 5), p.lineTo(6, 9), p.lineTo(3, 9), p.lineTo(3, 15), p.lineTo(6, 15), p.lineTo(11, 19);
        p.closeSubpath();
        p.moveTo(15.5, 8.5), p.cubicTo(17.4, 10.4, 17.4, 13.6, 15.5, 15.5);
        p.moveTo(19, 5), p.cubicTo(22.9, 8.9, 22.9, 15.1, 19, 19);
        break;
    // Our stand-ins for the platform symbols the other platform draws.
    case LineIcon::Close:
        p.moveTo(7, 7), p.lineTo(17, 17);
        p.moveTo(17, 7), p.lineTo(7, 17);
        break;
    case LineIcon::Stop:
        // The circle and the inner square are separate closed subpaths; when stroked, both draw as
        // outlines, one inside the other.
        p.addEllipse(QPointF(12, 12), 10, 10);
        p.addRoundedRect(8.5, 8.5, 7, 7, 1.5, 1.5);
        break;
    case LineIcon::SendArrow:
        p.moveTo(12, 18), p.lineTo(12, 6);
        p.moveTo(7, 11), p.lineTo(12, 6), p.lineTo(17, 11);
        break;
    case LineIcon::Check:
        p.moveTo(5, 12.5), p.lineTo(10, 17.5), p.lineTo(19, 7);
        break;
    case LineIcon::Paperplane:
        p.moveTo(22, 2), p.lineTo(11, 13);
        // The first move draws a lone line from (22,2) to (11,13). The outline then passes through
        // (11,13) again, and closeSubpath takes it from (2,9) back to (22,2).
        p.moveTo(22, 2), p.lineTo(15, 22), p.lineTo(11, 13), p.lineTo(2, 9);
        p.closeSubpath();
        break;
    case LineIcon::File: // a page with its corner folded
        p.moveTo(14, 2), p.lineTo(6, 2);
        p.cubicTo(4.9, 2, 4, 2.9, 4, 4);
        p.lineTo(4, 20);
        p.cubicTo(4, 21.1, 4.9, 22, 6, 22);
        p.lineTo(18, 22);
        p.cubicTo(19.1, 22, 20, 21.1, 20, 20);
        p.lineTo(20, 8);
        p.closeSubpath();
        p.moveTo(14, 2), p.lineTo(14, 8), p.lineTo(20, 8);
        break;
    case LineIcon::Folder:
        p.moveTo(4, 20), p.lineTo(20, 20);
        p.cubicTo(21.1, 20, 22, 19.1, 22, 18);
        p.lineTo(22, 8);
        p.cubicTo(22, 6.9, 21.1, 6, 20, 6);
        p.lineTo(12.1, 6), p.lineTo(9.9, 3.9);
        p.lineTo(4, 3.9);
        p.cubicTo(2.9, 3.9, 2, 4.8, 2, 5.9);
        p.lineTo(2, 18);
        p.cubicTo(2, 19.1, 2.9, 20, 4, 20);
        p.closeSubpath();
        break;
    case LineIcon::SaveDown: // an arrow down onto a line
        p.moveTo(12, 3), p.lineTo(12, 15);
        p.moveTo(7, 10), p.lineTo(12, 15), p.lineTo(17, 10);
        p.moveTo(5, 20), p.lineTo(19, 20);
        break;
    case LineIcon::StopSquare: // the whole square: its size is the frame it is drawn in
        // Its 4-unit corners scale with the rectangle: drawn in 12 points, they become corners of
        // radius 2.
        rect(0, 0, 24, 24, 4);
        break;
    }
    return p;
}

} // namespace

QPainterPath lineIconPath(LineIcon icon, const QRectF& rect)
{
    QTransform map;
    map.translate(rect.x(), rect.y());
    // The point is scaled first and then moved, so grid (24,24) lands on the rectangle's
    // bottom-right corner: in the rectangle (10,10,16,16), grid (12,12) maps to (18,18).
    map.scale(rect.width() / 24, rect.height() / 24);
    return map.map(grid(icon));
}

} // namespace mirel::notch

#pragma once
// Small painting helpers that the widget's and the menu's painters share.

#include <algorithm>

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QRegion>
#include <QSizeF>

namespace mirel::notch {

// `colour` with its alpha multiplied by `opacity`.
inline QColor withOpacity(QColor colour, double opacity)
{
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

// A rounded rectangle standing in for continuous corners; a radius larger
// than half a side is held to it.
inline QPainterPath roundedPath(const QRectF& rect, double radius)
{
    QPainterPath path;
    const double r = std::min({radius, rect.width() / 2, rect.height() / 2});
    path.addRoundedRect(rect, r, r);
    return path;
}

// A clear picture `size` points large at `ratio` device pixels a point:
// painted in points, then drawn whole.
inline QImage clearPicture(QSizeF size, qreal ratio)
{
    QImage picture((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    return picture;
}

// The pixels a rounded rectangle covers at least half of: the 1-bit
// outline of a surface painted with `roundedPath`.
inline QRegion roundedRegion(const QRect& rect, double radius)
{
    return QRegion(roundedPath(QRectF(rect), radius).toFillPolygon().toPolygon());
}

} // namespace mirel::notch

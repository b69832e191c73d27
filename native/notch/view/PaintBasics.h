#pragma once
// Small painting helpers that the widget's and the menu's painters share.

#include <algorithm>

#include <QColor>
#include <QPainterPath>
#include <QRectF>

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

} // namespace mirel::notch

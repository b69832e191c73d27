#pragma once
// The widget's line icons as paths on a 24 by 24 grid, mapped into any
// rectangle (a rectangle that is not square stretches the icon). Callers
// stroke them with their own width, caps and colour.

#include <QPainterPath>
#include <QRectF>

namespace mirel::notch {

enum class LineIcon { Bot, MousePointer, Monitor, Mic, Copy, Speaker, Close, Stop, SendArrow, Check, Paperplane, File, Folder, SaveDown, StopSquare };

QPainterPath lineIconPath(LineIcon icon, const QRectF& rect);

} // namespace mirel::notch

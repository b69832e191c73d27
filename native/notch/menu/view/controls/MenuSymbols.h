#pragma once
// The menu's small symbols ("cpu", "globe", "chevron.left", ...): our own
// SVG set compiled into the program, drawn as templates, that is, their
// shape in the colour the caller gives. Qt SVG draws them: a vector
// renderer is not ours to write.

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>

class QSvgRenderer;

namespace mirel::notch {

// Whether the set has a symbol of that name.
bool hasMenuSymbol(const QString& name);

// Draws the symbol `name` fitted into `frame` (aspect ratio kept, centred),
// in `colour`. False, and nothing drawn, for a name the set lacks.
bool paintMenuSymbol(QPainter& painter, const QString& name, const QRectF& frame, const QColor& colour);

// Draws any loaded SVG the same way: fitted, centred, in `colour`.
void paintTemplateSvg(QPainter& painter, QSvgRenderer& renderer, const QRectF& frame, const QColor& colour);

} // namespace mirel::notch

#pragma once
// A label that shows its text as typed (never as rich text) in one font and
// colour, wrapping at its width: every text of the widget that comes from a
// user, a file or the model goes through one of these.

#include <QColor>
#include <QFont>
#include <QLabel>

namespace mirel::notch {

QLabel* plainLabel(const QFont& font, QColor color);

} // namespace mirel::notch

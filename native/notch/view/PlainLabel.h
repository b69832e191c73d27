#pragma once
// A label that shows its text as typed (never as rich text) in one font and
// colour, wrapping at its width: every text of the widget that comes from a
// user, a file or the model goes through one of these.

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QMargins>

namespace mirel::notch {

struct Theme;

QLabel* plainLabel(const QFont& font, QColor color);

// A plain label for a line of text that stands alone over other windows
// (a notice, a hint, an error outside any card): its text stands on a
// rounded backing of the theme's material around the text itself, so that
// it reads over whatever window lies below. `room` is space the label
// keeps outside the backing. `theme` outlives the label.
QLabel* backedLabel(const QFont& font, QColor color, const Theme& theme, QMargins room = {});

} // namespace mirel::notch

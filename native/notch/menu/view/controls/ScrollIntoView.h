#pragma once
// A part that appears to ask something (a confirmation) must not open
// below the visible part of its page: it is scrolled into view, whole,
// once the layouts that its showing set off have given it its place.

class QWidget;

namespace mirel::notch {

// Scrolls the nearest scroll area that holds `widget` so that all of it
// shows (its top, when it is taller than the view); nothing without one.
void scrollIntoViewOnceLaidOut(QWidget* widget);

} // namespace mirel::notch

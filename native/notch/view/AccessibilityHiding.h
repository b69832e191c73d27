#pragma once
// Hides a widget and everything in it from assistive technology while it
// stays on screen, as the chat column under a review card does: faded and
// inert, it would otherwise still be read out and walked through. Its
// accessible object then reports itself invisible and offers no children.

class QWidget;

namespace mirel::notch {

// Call once when the widget is made (before anything asks for its
// accessible object), then whenever it changes.
void setHiddenFromAccessibility(QWidget* widget, bool hidden);

} // namespace mirel::notch

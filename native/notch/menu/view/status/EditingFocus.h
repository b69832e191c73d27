#pragma once
// Text editing in the menu panel ends on a click outside the text fields
// (the field then commits its text), and not on a click into another field.

class QWidget;

namespace mirel::notch {

bool isTextInput(const QWidget* widget);
// Whether a press on `hit` ends the editing of `focus`: the focus is in a
// text field and neither `hit` nor any widget above it is one.
bool clickEndsEditing(const QWidget* focus, const QWidget* hit);

} // namespace mirel::notch

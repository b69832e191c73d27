#pragma once
// Which menu a right click in the widget opens; one click opens one menu.
// A text keeps its own: the prompt field its Undo to Select All, a
// selectable label (the sent message, a voice error) its Copy and Select
// All, and a block of reply text, which has no menu of its own, Copy and
// Select All from here. The widget's own menu ("Stop voice", "Quit") is
// offered only where no text is: its icon, the prompt row around the
// field, the card's empty area, a button. So it can never be taken for a
// text's menu, and an attempt to copy never meets "Quit".

#include <QPoint>
#include <QWidget>

namespace mirel::notch {

class TextBlock;

// Whether a right click on `widget` (inside `window`) belongs to a text
// that shows its own menu.
bool hasOwnTextMenu(const QWidget* widget, const QWidget* window);

// The block of reply text a right click on `widget` (inside `window`)
// landed on; null elsewhere.
TextBlock* replyTextAt(QWidget* widget, const QWidget* window);

// Copy (while some of it is selected) and Select All for `block`, at
// `global`, until one is chosen or the menu is dismissed. The items do what
// the block's own copy and select-all keys do.
void execReplyTextMenu(TextBlock& block, QPoint global);

} // namespace mirel::notch

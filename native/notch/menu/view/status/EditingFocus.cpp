/*
 * Decides whether a press ends text editing in the panel. `isTextInput` recognises line edits,
 * text edits, plain text edits and spin boxes. `clickEndsEditing` combines that test for the focus
 * widget with a walk from the pressed widget up through its parents.
 */
#include "native/notch/menu/view/status/EditingFocus.h"

#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace mirel::notch {

bool isTextInput(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
        || qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

bool clickEndsEditing(const QWidget* focus, const QWidget* hit)
{
    if (!focus || !isTextInput(focus))
        return false;
    // A press on any child of a text input, such as a spin box's inner editor, finds the input
    // among its ancestors and keeps editing. A null `hit` skips the loop and ends editing.
    for (const QWidget* widget = hit; widget; widget = widget->parentWidget()) {
        if (isTextInput(widget))
            return false;
    }
    return true;
}

} // namespace mirel::notch

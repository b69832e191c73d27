#include "native/notch/view/RightClickMenus.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "native/notch/Sentences.h"
#include "native/notch/view/TextBlock.h"

namespace mirel::notch {
namespace {

bool offersOwnMenu(const QWidget* widget)
{
    if (qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
        || qobject_cast<const QLineEdit*>(widget))
        return true;
    // A label shows Copy and Select All only while its text can be selected.
    const auto* label = qobject_cast<const QLabel*>(widget);
    constexpr Qt::TextInteractionFlags kSelectable
        = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable;
    return label && (label->textInteractionFlags() & kSelectable);
}

// The shortcut a text's key handling answers, given to it as typed.
void pressKeys(QWidget& text, Qt::Key key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier);
    QCoreApplication::sendEvent(&text, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::ControlModifier);
    QCoreApplication::sendEvent(&text, &release);
}

} // namespace

bool hasOwnTextMenu(const QWidget* widget, const QWidget* window)
{
    // The click may land on a part of the text (a text field's viewport).
    for (; widget && widget != window; widget = widget->parentWidget()) {
        if (offersOwnMenu(widget))
            return true;
    }
    return false;
}

TextBlock* replyTextAt(QWidget* widget, const QWidget* window)
{
    for (; widget && widget != window; widget = widget->parentWidget()) {
        if (auto* block = dynamic_cast<TextBlock*>(widget))
            return block;
    }
    return nullptr;
}

void execReplyTextMenu(TextBlock& block, QPoint global)
{
    QMenu menu(&block);
    QAction* copy = menu.addAction(QString::fromUtf8(sentences::kCopy), &block, [&block] { pressKeys(block, Qt::Key_C); });
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(!block.selectedText().isEmpty());
    QAction* all = menu.addAction(QString::fromUtf8(sentences::kSelectAll), &block, [&block] { pressKeys(block, Qt::Key_A); });
    all->setShortcut(QKeySequence::SelectAll);
    menu.exec(global);
}

} // namespace mirel::notch

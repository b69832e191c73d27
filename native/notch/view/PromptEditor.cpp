#include "native/notch/view/PromptEditor.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTimer>

#include "native/notch/view/PromptInput.h"

namespace mirel::notch {

PromptEditor::PromptEditor(State& state, QWidget* parent)
    : QPlainTextEdit(parent)
    , state_(state)
{
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTabChangesFocus(true);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("background: transparent;"));
    document()->setDocumentMargin(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // The height first, so the view measures the new line count.
        fitHeight();
        if (!applyingDraft_)
            state_.setDraft(toPlainText().toStdString());
    });
    fitHeight();
}

void PromptEditor::refresh()
{
    QString draft = QString::fromStdString(state_.draft());
    if (toPlainText() != draft) {
        applyingDraft_ = true;
        setPlainText(draft);
        moveCursor(QTextCursor::End);
        applyingDraft_ = false;
    }
    setReadOnly(state_.voice().conversation || state_.computerRunning);
    if (state_.expanded && servedFocus_ != state_.focusRequest) {
        servedFocus_ = state_.focusRequest;
        // One turn of the event loop later, so the panel is shown first.
        QTimer::singleShot(0, this, [this] {
            if (state_.expanded)
                setFocus(Qt::OtherFocusReason);
        });
    }
}

void PromptEditor::fitHeight()
{
    int wanted = heightForWidth(width());
    if (height() != wanted)
        setFixedHeight(wanted);
}

void PromptEditor::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    fitHeight();
}

int PromptEditor::heightForWidth(int width) const
{
    QTextDocument measure;
    measure.setDefaultFont(font());
    measure.setDocumentMargin(0);
    measure.setTextWidth(width);
    measure.setPlainText(toPlainText().isEmpty() ? QStringLiteral(" ") : toPlainText());
    return int(promptEditorHeight(measure.size().height()));
}

QSize PromptEditor::sizeHint() const
{
    int width = qMax(this->width(), 100);
    return {width, heightForWidth(width)};
}

void PromptEditor::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->ignore(); // the panel sends; a line break never enters the field
        return;
    }
    QString text = event->text();
    bool printable = !text.isEmpty() && text.at(0).isPrint()
        && !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
    if (printable && !isReadOnly()) {
        insertByRule(text);
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void PromptEditor::inputMethodEvent(QInputMethodEvent* event)
{
    if (event->commitString().isEmpty() || isReadOnly()) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    insertByRule(event->commitString());
    event->accept();
}

bool PromptEditor::canInsertFromMimeData(const QMimeData* source) const
{
    return source->hasText();
}

void PromptEditor::insertFromMimeData(const QMimeData* source)
{
    // Plain text only: rich text, images and files never enter the field.
    if (source->hasText() && !isReadOnly())
        insertByRule(source->text());
}

void PromptEditor::focusInEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusInEvent(event);
    state_.inputActive.set(true);
}

void PromptEditor::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
    state_.inputActive.set(false);
}

void PromptEditor::insertByRule(const QString& text)
{
    QTextCursor cursor = textCursor();
    auto kept = promptInsertion(toPlainText(), cursor.selectionStart(), cursor.selectionEnd(), text);
    if (!kept)
        return; // the field is full
    cursor.insertText(*kept);
    setTextCursor(cursor);
}

} // namespace mirel::notch

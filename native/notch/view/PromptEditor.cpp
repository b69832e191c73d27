#include "native/notch/view/PromptEditor.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include "native/notch/view/PromptInput.h"

namespace mirel::notch {

namespace {

constexpr double kCaretWidth = 2;

} // namespace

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
    // For the field alone: its text menu keeps the look of the others.
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    document()->setDocumentMargin(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Qt's caret is drawn by inverting the pixels below it, which on the
    // glass gives no colour of ours; the field paints its own (paintEvent)
    // and Qt's keeps only its blinking.
    setCursorWidth(0);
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
    setReadOnly(state_.voiceState().conversation || state_.computerRunning);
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

void PromptEditor::setCaretColor(QColor color)
{
    caret_ = color;
    viewport()->update();
}

void PromptEditor::paintEvent(QPaintEvent* event)
{
    QPlainTextEdit::paintEvent(event);
    // The paint context holds the caret's position only while the field
    // has the keyboard and the blink is in its visible phase; below -1 it
    // stands inside the text an input method is composing.
    int position = getPaintContext().cursorPosition;
    if (isReadOnly() || position == -1)
        return;
    QRectF at = cursorRect();
    if (position < -1) {
        QTextBlock block = textCursor().block();
        QTextLayout* layout = block.layout();
        int inBlock = layout->preeditAreaPosition() - (position + 2);
        QTextLine line = layout->lineForTextPosition(inBlock);
        if (!line.isValid())
            return;
        QPointF origin = blockBoundingGeometry(block).translated(contentOffset()).topLeft();
        at = QRectF(origin.x() + line.cursorToX(inBlock), origin.y() + line.y(), 0, line.height());
    }
    QPainter painter(viewport());
    painter.fillRect(QRectF(at.x(), at.y(), kCaretWidth, at.height()), caret_);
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

void PromptEditor::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton
        || fieldPress(event->modifiers() & Qt::ShiftModifier, {}, {}) == FieldPress::Standard)
        return QPlainTextEdit::mousePressEvent(event);
    // Held back until the press turns out to be a click or a drag.
    pressGlobal_ = event->globalPosition();
    pressLocal_ = event->position();
    event->accept();
}

void PromptEditor::mouseMoveEvent(QMouseEvent* event)
{
    if (windowDrag_.active()) {
        windowDrag_.follow(event->globalPosition());
        return;
    }
    if (!pressGlobal_)
        return QPlainTextEdit::mouseMoveEvent(event);
    if (fieldPress(false, *pressGlobal_, event->globalPosition()) != FieldPress::DragWindow)
        return;
    // The field gives up the keyboard while the panel moves.
    state_.draggingWidget.set(true);
    state_.inputActive.set(false);
    windowDrag_.begin(window(), *pressGlobal_);
    pressGlobal_.reset();
    if (QWidget* focused = window()->focusWidget())
        focused->clearFocus();
    windowDrag_.follow(event->globalPosition());
}

void PromptEditor::mouseReleaseEvent(QMouseEvent* event)
{
    if (windowDrag_.active()) {
        windowDrag_.end();
        state_.draggingWidget.set(false);
        // The panel has moved: what is typed next is for the field again.
        setFocus(Qt::MouseFocusReason);
        return;
    }
    if (!pressGlobal_)
        return QPlainTextEdit::mouseReleaseEvent(event);
    // A click: the field takes the keyboard and the held press places the
    // caret as it would have.
    pressGlobal_.reset();
    setFocus(Qt::MouseFocusReason);
    QMouseEvent press(QEvent::MouseButtonPress, pressLocal_, event->scenePosition(), event->globalPosition(),
        Qt::LeftButton, Qt::LeftButton, event->modifiers());
    QPlainTextEdit::mousePressEvent(&press);
    QPlainTextEdit::mouseReleaseEvent(event);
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

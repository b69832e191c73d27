#pragma once
// The prompt field: plain text bound to the selected tab's draft, one
// logical line of at most 250 characters that wraps and grows with its
// text. Return never breaks the line (the panel's key handling sends the
// prompt); every insertion, typed or pasted, goes through the same rule.
// A press that travels 4 points moves the panel instead of selecting; a
// shorter one is a click that places the caret; Shift-click extends the
// selection.

#include <optional>

#include <QPlainTextEdit>

#include "native/notch/State.h"
#include "native/notch/view/WindowDrag.h"

namespace mirel::notch {

class PromptEditor final : public QPlainTextEdit {
public:
    PromptEditor(State& state, QWidget* parent = nullptr);

    // Takes the draft, the editable flag and a new focus request from the model.
    void refresh();
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override;
    // The caret's colour (the accent); Qt's own caret inverts what lies below.
    void setCaretColor(QColor color);
    QColor caretColor() const { return caret_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Replaces the selection with `text` as the prompt's rule allows.
    void insertByRule(const QString& text);
    void fitHeight();

    State& state_;
    QColor caret_{Qt::white};
    std::int64_t servedFocus_ = -1;
    bool applyingDraft_ = false;
    // A left press not yet known to be a click or a drag of the panel.
    std::optional<QPointF> pressGlobal_;
    QPointF pressLocal_;
    WindowDrag windowDrag_;
};

} // namespace mirel::notch

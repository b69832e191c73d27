#pragma once
// The prompt field: plain text bound to the selected tab's draft, one
// logical line of at most 250 characters that wraps and grows with its
// text. Return never breaks the line (the panel's key handling sends the
// prompt); every insertion, typed or pasted, goes through the same rule.

#include <QPlainTextEdit>

#include "native/notch/State.h"

namespace mirel::notch {

class PromptEditor final : public QPlainTextEdit {
public:
    PromptEditor(State& state, QWidget* parent = nullptr);

    // Takes the draft, the editable flag and a new focus request from the model.
    void refresh();
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Replaces the selection with `text` as the prompt's rule allows.
    void insertByRule(const QString& text);
    void fitHeight();

    State& state_;
    std::int64_t servedFocus_ = -1;
    bool applyingDraft_ = false;
};

} // namespace mirel::notch

#pragma once
// One context length of the model page ("8K"): its text centred in as much
// width as the picker gives it, on a highlight while it is the length in
// force. No button chrome.

#include <QAbstractButton>

namespace mirel::notch {

class ContextSizeButton final : public QAbstractButton {
public:
    ContextSizeButton(const QString& label, bool highlighted, QWidget* parent = nullptr);

    bool highlighted() const { return highlighted_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool highlighted_;
};

} // namespace mirel::notch

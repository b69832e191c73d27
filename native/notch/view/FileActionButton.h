#pragma once
// The small round button of an attached file (its remove control): a line
// icon on a circle that lightens while the pointer is over it and darkens
// while pressed. Hover and press ease out over 0.08 s; the icon grows
// bolder and brighter with the hover.

#include <QAbstractButton>

#include "native/notch/view/IconShapes.h"
#include "native/notch/view/Theme.h"
#include "native/notch/view/Transition.h"

namespace mirel::notch {

class FileActionButton final : public QAbstractButton {
public:
    static constexpr int kSide = 20;

    FileActionButton(LineIcon icon, const QString& title, const Theme& theme, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {kSide, kSide}; }

    Transition& hover() { return hover_; }
    Transition& press() { return press_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    LineIcon icon_;
    const Theme& theme_;
    Transition hover_;
    Transition press_;
};

} // namespace mirel::notch

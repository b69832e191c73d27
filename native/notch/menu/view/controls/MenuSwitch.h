#pragma once
// The on/off switch of the services and permissions forms: 38 by 22, a
// grey capsule track and a knob. It keeps no state of its own: a click
// asks `onToggle` for the other state, and the form shows what its model
// then holds through `setOn`. To accessibility clients it is an on/off
// (checkable) button named after its label.

#include <functional>

#include <QAbstractButton>
#include <QVariantAnimation>

namespace mirel::notch {

class MenuSwitch final : public QAbstractButton {
public:
    explicit MenuSwitch(const QString& label, QWidget* parent = nullptr);

    // Shows the model's state; slides over 0.15 s while visible.
    void setOn(bool on);
    bool isOn() const { return isChecked(); }
    // Called with the state a click asks for.
    std::function<void(bool)> onToggle;

    // The knob's place between off (0) and on (1) now.
    double position() const { return position_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;
    void nextCheckState() override;

private:
    QVariantAnimation slide_;
    double position_ = 0;
};

} // namespace mirel::notch

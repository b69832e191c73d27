#pragma once
// A small indeterminate spinner: an arc that turns while the spinner is
// shown, and a timer that stops as soon as it is hidden, so a closed menu
// costs nothing.

#include <QTimer>
#include <QWidget>

namespace mirel::notch {

class BusySpinner final : public QWidget {
public:
    explicit BusySpinner(QWidget* parent = nullptr);
    bool turning() const { return timer_.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer timer_;
    int step_ = 0;
};

} // namespace mirel::notch

#pragma once
// A small indeterminate spinner: twelve spokes, one brighter step at a
// time, in the palette's text colour. It runs only while it is shown, so a
// hidden spinner costs nothing.

#include <QTimer>
#include <QWidget>

namespace mirel::notch {

class BusySpinner final : public QWidget {
public:
    explicit BusySpinner(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer timer_;
    int step_ = 0;
};

} // namespace mirel::notch

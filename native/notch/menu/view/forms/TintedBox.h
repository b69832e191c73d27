#pragma once
// A plain container on a rounded rectangle filled with the primary label
// colour at a low opacity: the context-length picker, the open choice list
// and the removal confirmation sit on one.

#include <QWidget>

namespace mirel::notch {

class TintedBox final : public QWidget {
public:
    TintedBox(double radius, double opacity, QWidget* parent = nullptr);

    double opacity() const { return opacity_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double radius_;
    double opacity_;
};

} // namespace mirel::notch

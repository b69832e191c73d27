#pragma once
// The look of the surface while the user moves the panel: every colour
// turned to its grey and the whole drawn at 80% opacity.

#include <QGraphicsEffect>

namespace mirel::notch {

class GreyedLook final : public QGraphicsEffect {
public:
    static constexpr double kOpacity = 0.8;
    using QGraphicsEffect::QGraphicsEffect;

protected:
    void draw(QPainter* painter) override;
};

} // namespace mirel::notch

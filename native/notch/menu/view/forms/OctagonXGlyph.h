#pragma once
// The Quit row's glyph: the octagon with a cross, stroked thin with round
// ends in the row's foreground colour, 16 by 16.

#include <QWidget>

namespace mirel::notch {

class OctagonXGlyph final : public QWidget {
public:
    explicit OctagonXGlyph(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace mirel::notch

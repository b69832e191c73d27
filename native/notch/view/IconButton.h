#pragma once
// The widget's small buttons: a line icon, optionally on a filled disc or
// on a backing of the material, with the hover and press backgrounds of the
// voice controls. Disabled buttons draw at 40% opacity and take no clicks.
// A button keeps its last picture while nothing it shows changes: the
// prompt row's beam passes behind some of them thirty times a second, and
// redrawing their paths each time would cost far more than copying a
// picture.

#include <QAbstractButton>
#include <QImage>

#include "native/notch/view/HoverRepainted.h"
#include "native/notch/view/IconShapes.h"
#include "native/notch/view/Theme.h"

namespace mirel::notch {

class IconButton final : public HoverRepainted<QAbstractButton> {
public:
    struct Look {
        LineIcon icon = LineIcon::Copy;
        double frame = 32; // the square the button takes
        double iconSize = 16;
        double stroke = 1.5;
        bool roundedSquare = false; // else a circle
        bool filledDisc = false; // the icon cut out of a filled disc
        bool hoverBackground = true;
        // On a disc (or square) of the material: a button that stands
        // alone over other windows, outside any card.
        bool backed = false;
        bool operator==(const Look&) const = default;
    };

    IconButton(const Look& look, const Theme& theme, QWidget* parent = nullptr);

    void setLook(const Look& look);
    void setColor(QColor color);
    // A light disc behind the icon, as a toggle that is on.
    void setHighlighted(bool on);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What the picture shows.
    struct Drawn {
        Look look;
        QColor color;
        QSize size;
        double scale = 1;
        bool enabled = true;
        bool down = false;
        bool hovered = false;
        bool highlighted = false;
        bool operator==(const Drawn&) const = default;
    };
    void paintButton(QPainter& painter) const;

    QImage picture_;
    Drawn drawn_;
    Look look_;
    QColor color_;
    QColor plate_;
    QColor glyph_;
    QColor material_;
    bool highlighted_ = false;
};

} // namespace mirel::notch

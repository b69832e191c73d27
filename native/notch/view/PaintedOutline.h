#pragma once
// Where a label draws: the pixels of its glyphs, or of the backing they
// stand on, for the window's shape. Without a compositing manager every
// pixel of the window's shape shows, and one the widget leaves clear shows
// black over the window below: a line of text is cut down to what it draws,
// as the cards are to their rounded corners.

#include <QFont>
#include <QLabel>
#include <QRegion>
#include <QSize>
#include <QString>

namespace mirel::notch {

// The pixels `widget` (with its children) paints at least half as opaque
// as its most opaque one, in its own coordinates.
QRegion paintedPixels(QWidget& widget);

// `paintedPixels` of one label, drawn again only when what it shows
// changed (its text, size or font): the shape is asked for on every move
// of the widget's parts and every step of its fades.
class LabelOutline {
public:
    QRegion of(QLabel& label);

private:
    QString text_;
    QSize size_;
    QFont font_;
    QRegion region_;
    bool known_ = false;
};

} // namespace mirel::notch

#include "native/notch/view/PaintedOutline.h"

#include <algorithm>
#include <vector>

#include <QImage>
#include <QPainter>

namespace mirel::notch {

QRegion paintedPixels(QWidget& widget)
{
    if (widget.size().isEmpty())
        return {};
    // At one pixel a point: the shape is set in points and scaled to the
    // screen's pixels when it is applied.
    QImage picture(widget.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    widget.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    // A pixel counts when it is at least half as opaque as the most opaque
    // one: text in a colour that is itself translucent (the secondary
    // colour) keeps its glyphs whole, and an edge fainter than that would
    // show darker than the text over what is below.
    int strongest = 0;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            strongest = std::max(strongest, qAlpha(line[x]));
    }
    if (strongest == 0)
        return {};
    const int threshold = (strongest + 1) / 2;
    std::vector<QRect> runs;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width();) {
            if (qAlpha(line[x]) < threshold) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < picture.width() && qAlpha(line[x]) >= threshold)
                ++x;
            runs.emplace_back(start, y, x - start, 1);
        }
    }
    QRegion region;
    region.setRects(runs.data(), int(runs.size()));
    return region;
}

QRegion LabelOutline::of(QLabel& label)
{
    if (!known_ || label.text() != text_ || label.size() != size_ || label.font() != font_) {
        text_ = label.text();
        size_ = label.size();
        font_ = label.font();
        region_ = paintedPixels(label);
        known_ = true;
    }
    return region_;
}

} // namespace mirel::notch

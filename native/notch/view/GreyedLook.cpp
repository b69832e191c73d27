/*
 * Paints the effect's source in grey at lowered opacity. The source pixmap, padded to the effect's
 * bounds, is made premultiplied, each pixel's colour channels are replaced by its grey with alpha
 * kept, and the image is drawn at the painter's opacity times kOpacity.
 */
#include "native/notch/view/GreyedLook.h"

#include <QPainter>

namespace mirel::notch {

void GreyedLook::draw(QPainter* painter)
{
    QPoint offset;
    QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // The grey of a premultiplied colour is the premultiplied grey.
            int grey = qGray(line[x]);
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]));
        }
    }
    // Saved and restored so the lowered opacity does not reach whatever the painter draws after
    // the effect.
    painter->save();
    painter->setOpacity(painter->opacity() * kOpacity);
    painter->drawImage(offset, image);
    painter->restore();
}

} // namespace mirel::notch

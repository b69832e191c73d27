#include "native/notch/menu/view/MirelIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "native/notch/view/PaintBasics.h"
#include "native/notch/view/Theme.h"

namespace mirel::notch {

QImage mirelIconImage(const QImage& shape, int size, qreal ratio)
{
    QImage image = clearPicture(QSizeF(size, size), ratio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Alone, the white shape would vanish on a light window: it sits on the
    // gradient of the beam.
    QRectF tile(0, 0, size, size);
    QLinearGradient gradient(tile.topLeft(), tile.bottomRight());
    const Theme theme{};
    gradient.setColorAt(0, theme.beamPurple);
    gradient.setColorAt(1, theme.beamPink);
    // A margin of 2 at 64 points, in proportion at the other sizes.
    const double margin = size / 32.0;
    QPainterPath rounded;
    rounded.addRoundedRect(tile.adjusted(margin, margin, -margin, -margin), size * 0.225, size * 0.225);
    painter.fillPath(rounded, gradient);
    if (!shape.isNull()) {
        QRectF inner = tile.adjusted(size * 0.2, size * 0.2, -size * 0.2, -size * 0.2);
        QSizeF fitted = QSizeF(shape.size()).scaled(inner.size(), Qt::KeepAspectRatio);
        QRectF target(inner.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
        painter.drawImage(target, shape);
    }
    return image;
}

} // namespace mirel::notch

#include "native/notch/menu/view/AppIcon.h"

#include <QCoreApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "native/notch/view/Theme.h"

namespace mirel::notch {

std::optional<std::filesystem::path> enclosingApplication(const std::filesystem::path& bundle)
{
    auto folder = bundle.lexically_normal();
    if (folder.has_filename() == false)
        folder = folder.parent_path(); // a trailing separator
    folder = folder.parent_path();
    while (!folder.empty() && folder != folder.root_path()) {
        if (folder.extension() == ".app")
            return folder;
        folder = folder.parent_path();
    }
    return std::nullopt;
}

namespace {

// The template shape is white on transparent, meant to be tinted: alone it
// would vanish on a light window, so it sits on the gradient of the beam.
QPixmap tileIcon(const QImage& shape, int size, qreal ratio)
{
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QRectF tile(0, 0, size, size);
    QLinearGradient gradient(tile.topLeft(), tile.bottomRight());
    const Theme theme = Theme::standard();
    gradient.setColorAt(0, theme.beamPurple);
    gradient.setColorAt(1, theme.beamPink);
    QPainterPath rounded;
    rounded.addRoundedRect(tile.adjusted(2, 2, -2, -2), size * 0.225, size * 0.225);
    painter.fillPath(rounded, gradient);
    if (!shape.isNull()) {
        QRectF inner = tile.adjusted(size * 0.2, size * 0.2, -size * 0.2, -size * 0.2);
        QSizeF fitted = QSizeF(shape.size()).scaled(inner.size(), Qt::KeepAspectRatio);
        QRectF target(inner.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
        painter.drawImage(target, shape);
    }
    return pixmap;
}

} // namespace

QPixmap appIcon(const std::filesystem::path& bundle, const std::filesystem::path& bundleIcon, int size)
{
    constexpr qreal kRatio = 2; // sharp on a scaled screen too
    if (auto application = enclosingApplication(bundle)) {
        QFileIconProvider provider;
        QIcon icon = provider.icon(QFileInfo(QString::fromStdString(application->string())));
        if (!icon.isNull())
            return icon.pixmap(QSize(size, size), kRatio);
    }
    return tileIcon(QImage(QString::fromStdString(bundleIcon.string())), size, kRatio);
}

QPixmap bundleAppIcon(int size)
{
    // The program sits in <bundle>/Contents/MacOS.
    std::filesystem::path program(QCoreApplication::applicationDirPath().toStdString());
    std::filesystem::path bundle = program.parent_path().parent_path();
    return appIcon(bundle, bundle / "Contents/Resources/MirelWidgetIcon.png", size);
}

} // namespace mirel::notch

#include "native/notch/menu/view/AppIcon.h"

#include <QCoreApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QImage>

#include "native/notch/menu/view/MirelIcon.h"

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

QPixmap appIcon(const std::filesystem::path& bundle, const std::filesystem::path& bundleIcon, int size, qreal ratio)
{
    if (auto application = enclosingApplication(bundle)) {
        QFileIconProvider provider;
        QIcon icon = provider.icon(QFileInfo(QString::fromStdString(application->string())));
        if (!icon.isNull())
            return icon.pixmap(QSize(size, size), ratio);
    }
    return QPixmap::fromImage(mirelIconImage(QImage(QString::fromStdString(bundleIcon.string())), size, ratio));
}

QPixmap bundleAppIcon(int size, qreal ratio)
{
    // The program sits in <bundle>/Contents/MacOS.
    std::filesystem::path program(QCoreApplication::applicationDirPath().toStdString());
    std::filesystem::path bundle = program.parent_path().parent_path();
    return appIcon(bundle, bundle / "Contents/Resources/MirelWidgetIcon.png", size, ratio);
}

QIcon programWindowIcon()
{
    QIcon icon;
    for (int size : kIconThemeSizes)
        icon.addPixmap(bundleAppIcon(size, 1));
    return icon;
}

} // namespace mirel::notch

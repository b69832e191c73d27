/*
 * Works out the program's icon. enclosingApplication walks up from a folder to the first ancestor
 * ending in ".app". appIcon asks the desktop's icon provider for that folder's icon and, failing
 * that, draws Mirel's tile around the widget's template PNG. installedAppIcon starts both from the
 * running program's folder, and programWindowIcon gathers it in every theme size.
 */
#include "native/notch/menu/view/AppIcon.h"

#include <QCoreApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QImage>

#include "native/notch/WidgetResources.h"
#include "native/notch/menu/view/MirelIcon.h"

namespace mirel::notch {

std::optional<std::filesystem::path> enclosingApplication(const std::filesystem::path& folder)
{
    auto above = folder.lexically_normal();
    if (above.has_filename() == false)
        above = above.parent_path(); // a trailing separator
    // The starting folder itself is never tested, only folders above it. For
    // "/opt/mirel/Quick.app/" the walk goes to "/opt/mirel/Quick.app" and then "/opt/mirel".
    above = above.parent_path();
    // A relative path ends in an empty parent and an absolute one at its root, so neither "" nor
    // "/" is ever returned.
    while (!above.empty() && above != above.root_path()) {
        if (above.extension() == ".app")
            return above;
        above = above.parent_path();
    }
    return std::nullopt;
}

QPixmap appIcon(const std::filesystem::path& folder, const std::filesystem::path& widgetIcon, int size, qreal ratio)
{
    if (auto application = enclosingApplication(folder)) {
        QFileIconProvider provider;
        QIcon icon = provider.icon(QFileInfo(QString::fromStdString(application->string())));
        // A null icon from the provider falls through to the drawn tile.
        if (!icon.isNull())
            return icon.pixmap(QSize(size, size), ratio);
    }
    return QPixmap::fromImage(mirelIconImage(QImage(QString::fromStdString(widgetIcon.string())), size, ratio));
}

QPixmap installedAppIcon(int size, qreal ratio)
{
    std::filesystem::path program(QCoreApplication::applicationDirPath().toStdString());
    return appIcon(program, widgetResourceFolder(program) / "MirelWidgetIcon.png", size, ratio);
}

QIcon programWindowIcon()
{
    QIcon icon;
    // Each size is its own pixmap, so ratio 1 keeps every entry exactly that many pixels square.
    for (int size : kIconThemeSizes)
        icon.addPixmap(installedAppIcon(size, 1));
    return icon;
}

} // namespace mirel::notch

#include "native/notch/menu/view/controls/MenuResources.h"

#include <QCoreApplication>
#include <QDir>

namespace mirel::notch {

namespace {

QString& folderOverride()
{
    static QString folder;
    return folder;
}

} // namespace

QString menuResourcePath(const QString& file)
{
    QString folder = folderOverride();
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources");
    return QDir(folder).filePath(file);
}

void setMenuResourceFolder(const QString& folder)
{
    folderOverride() = folder;
}

} // namespace mirel::notch

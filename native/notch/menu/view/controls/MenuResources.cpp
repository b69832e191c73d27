/*
 * Resolves a menu resource file inside a folder: the folder `setMenuResourceFolder` stored, or,
 * while that is empty, the widget resource folder derived from the program's own directory.
 */
#include "native/notch/menu/view/controls/MenuResources.h"

#include <QCoreApplication>
#include <QDir>

#include "native/notch/WidgetResources.h"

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
    // The override is read at every call, so a changed folder takes effect at the next lookup.
    QString folder = folderOverride();
    if (folder.isEmpty())
        folder = QString::fromStdString(
            widgetResourceFolder(QCoreApplication::applicationDirPath().toStdString()).string());
    return QDir(folder).filePath(file);
}

void setMenuResourceFolder(const QString& folder)
{
    folderOverride() = folder;
}

} // namespace mirel::notch

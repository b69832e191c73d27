// Apart from the voice objects: Qt's headers define `emit`, which the
// voice peers use as a name.

#include "native/notch/voice/commands/Trash.h"

#include <QFile>
#include <QString>

namespace mirel::notch {

bool moveToTrash(const std::filesystem::path& path)
{
    return QFile::moveToTrash(QString::fromStdString(path.string()));
}

} // namespace mirel::notch

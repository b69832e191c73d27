/*
 * Walks an introspection document with a streaming XML reader, counting element depth so that only
 * node elements directly inside the root count as children. Everything read is dropped if the
 * document turns out malformed.
 */
#include "native/notch/platform/session_bus/ChildObjects.h"

#include <QXmlStreamReader>

namespace mirel::notch {

QStringList childObjects(const QString& xml)
{
    QStringList children;
    QXmlStreamReader reader(xml);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            // The document's own node is the first; its children are the
            // nodes one level down.
            if (depth == 2 && reader.name() == QLatin1String("node")) {
                const QString name = reader.attributes().value(QLatin1String("name")).toString();
                if (!name.isEmpty() && !name.contains(QLatin1Char('/')))
                    children.push_back(name);
            }
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    // A document cut short, or not XML at all, leaves the reader in error, so a child read before
    // the break is never returned.
    return reader.hasError() ? QStringList() : children;
}

} // namespace mirel::notch

// Any description of an object, as another program on the session bus may
// send it: reading its children never crashes, and each child read is one
// plain name (never empty, never reaching past one level).

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QString>

#include "native/notch/platform/session_bus/ChildObjects.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString xml = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QString& child : mirel::notch::childObjects(xml)) {
        if (child.isEmpty() || child.contains(QLatin1Char('/')))
            std::abort();
    }
    return 0;
}

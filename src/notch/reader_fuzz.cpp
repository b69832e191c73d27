// The widget's output as the reader sees it: arbitrary bytes split into
// lines by the 8 KB reader, each checked for UTF-8, depth and JSON.

#include <cstddef>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

#include "common/json/json_lines.h"
#include "src/notch/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    int fd = ::memfd_create("notch-output", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    (void)mirel::writeAll(fd, {reinterpret_cast<const char*>(data), size});
    ::lseek(fd, 0, SEEK_SET);
    mirel::LineReader reader(fd, {mirel_desktop_lib::notch::kReadChunkBytes});
    for (;;) {
        auto next = reader.next();
        if (next.kind != mirel::LineReader::Kind::Line)
            break;
        auto decoded = mirel_desktop_lib::notch::decode_notch_line(next.text);
        if (decoded.kind == mirel_desktop_lib::notch::DecodedLine::Kind::Stop)
            break;
        if (decoded.kind == mirel_desktop_lib::notch::DecodedLine::Kind::Message)
            (void)mirel::toCompactJson(decoded.value); // as it is relayed
    }
    ::close(fd);
    return 0;
}

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "native/llama/GgufLayout.h"

// A model file is outside input (a file of the user's own, or whatever
// stands at a model file's name): any bytes give a layout or a reason,
// never a crash, a hang or a read beyond them, and a layout taken as sound
// is one the checks promise.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace mirel::llama;
    auto layout = decodeGgufLayout(std::string_view(reinterpret_cast<const char*>(data), size));
    if (layout) {
        const bool sound = (layout->version == 2 || layout->version == 3) && layout->tensorCount > 0
            && layout->alignment != 0 && (layout->alignment & (layout->alignment - 1)) == 0
            && layout->dataOffset % layout->alignment == 0 && layout->dataOffset <= size;
        if (!sound)
            __builtin_trap();
    } else if (layout.error().empty()) {
        __builtin_trap();
    }
    return 0;
}

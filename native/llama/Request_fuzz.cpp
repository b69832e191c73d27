#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/json/json_lines.h"
#include "native/llama/Request.h"

// Any request line decodes or fails with a description; the description,
// like every reply, must serialise into a line.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view line(reinterpret_cast<const char*>(data), size);
    auto request = mirel::llama::decodeRequest(line);
    if (!request)
        (void)mirel::toCompactJson({{"error", request.error()}});
    return 0;
}

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/json/json_lines.h"
#include "native/llama/AudioRequests.h"
#include "native/llama/ChatRequest.h"
#include "native/llama/Request.h"

namespace {

// Images are fuzzed on their own (fuzz_llama_image); here an attachment
// only has to take its place in the body.
[[nodiscard]] tl::expected<std::string, std::string> stubImage(const std::string&)
{
    return std::string("data:image/png;base64,AA==");
}

template <typename Built>
void serialise(const Built& built)
{
    if (built)
        (void)mirel::toCompactJson(*built);
    else
        (void)mirel::toCompactJson({{"error", built.error()}});
}

} // namespace

// Any request line decodes or fails with a description; a decoded request
// goes on to the bodies sent to the server, which, like every reply, must
// serialise into a line.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view line(reinterpret_cast<const char*>(data), size);
    auto request = mirel::llama::decodeRequest(line);
    if (!request) {
        (void)mirel::toCompactJson({{"error", request.error()}});
        return 0;
    }
    serialise(mirel::llama::chatBody(*request, stubImage));
    serialise(mirel::llama::speechBody(*request));
    serialise(mirel::llama::transcriptionBody(*request));
    return 0;
}

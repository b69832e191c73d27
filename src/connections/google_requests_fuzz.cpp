#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/json/json_depth.h"
#include "common/text/utf8.h"
#include "src/connections/google_requests.h"

using namespace mirel_desktop_lib::connections;

// A hostile message payload: the text is always valid UTF-8, and the header
// lookup never crashes whatever the shape.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // Google's answers pass the same depth guard before they are parsed.
    if (!mirel::jsonDepthWithin(text, 128))
        return 0;
    nlohmann::json payload = nlohmann::json::parse(text, nullptr, false);
    if (payload.is_discarded())
        return 0;
    if (!mirel::isValidUtf8(gmail_plain_text(payload)))
        std::abort();
    const nlohmann::json* headers = payload.is_object() && payload.contains("headers") ? &payload["headers"] : nullptr;
    (void)gmail_header(headers, "Subject");
    return 0;
}

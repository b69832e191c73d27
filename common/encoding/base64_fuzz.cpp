#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/encoding/base64.h"

// Whatever decodes must encode back to the very same text: strict decoding
// gives every accepted text exactly one meaning.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto bytes = mirel::base64DecodeStrict(text)) {
        if (mirel::base64Encode(*bytes) != text)
            std::abort();
    }
    if (auto bytes = mirel::base64UrlDecodeStrict(text)) {
        if (mirel::base64UrlEncode(*bytes) != text)
            std::abort();
    }
    return 0;
}

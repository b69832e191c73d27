#include <cstddef>
#include <cstdint>
#include <string_view>

#include "src/updates/package_signature.h"

// Key and signature files come from the network and the build settings:
// whatever they hold, parsing and checking must end in a sentence.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t split = text.find('\x01');
    std::string_view keyText = text.substr(0, split);
    std::string_view signatureText = split == std::string_view::npos ? text : text.substr(split + 1);
    mirel_desktop_lib::updates::PublicKey fallback;
    auto key = mirel_desktop_lib::updates::parse_public_key(keyText);
    (void)mirel_desktop_lib::updates::verify_package_signature("package", signatureText, key ? *key : fallback);
    return 0;
}

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/plugins/manifest.h"

// Whatever a listing holds, every identifier taken from it is one that
// keeps a file name inside the downloads folder, and no more of them come
// out than the listing may hold.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view body(reinterpret_cast<const char*>(data), size);
    auto ids = mirel_desktop_lib::plugins::read_registry_listing(body);
    if (!ids)
        return 0;
    if (ids->size() > mirel_desktop_lib::plugins::kMaxListingEntries)
        std::abort();
    for (const auto& id : *ids) {
        if (!mirel_desktop_lib::plugins::is_valid_plugin_id(id))
            std::abort();
    }
    return 0;
}

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/plugins/manifest.h"
#include "src/plugins/registry.h"

// A manifest that reads gives a plugin whose identifier is the requested
// one, whose checksum is 64 lower-case hexadecimal digits, whose archive is
// a release download on the web host, and whose stored record reads back as
// the same plugin.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace mirel_desktop_lib::plugins;
    std::string_view body(reinterpret_cast<const char*>(data), size);
    auto plugin = read_plugin_manifest(body, "p");
    if (!plugin)
        return 0;
    if (plugin->id != "p" || plugin->sha256.size() != 64 || plugin->downloaded)
        std::abort();
    for (char c : plugin->sha256) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            std::abort();
    }
    auto url = parse_plugin_url(plugin->url);
    if (!url || !is_allowed_plugin_url(*url) || url->host != kRegistryHosts.web)
        std::abort();
    auto stored = parse_stored_plugin(serialize_plugin(*plugin));
    if (!stored || *stored != *plugin)
        std::abort();
    return 0;
}

#pragma once
// Where the plugin registry lives: the five hosts of its source-code host
// (deployment values, kept in this one table) and the fixed paths of the
// listing and the manifests.

#include <array>
#include <string>
#include <string_view>

namespace mirel_desktop_lib::plugins {

struct RegistryHosts {
    std::string_view web; // release archives are addressed here
    std::string_view api; // the listing
    std::string_view raw; // the manifests
    std::string_view releaseAssets; // where release downloads redirect to
    std::string_view objects; // stored objects behind both

    std::array<std::string_view, 5> all() const { return {web, api, raw, releaseAssets, objects}; }
};

inline constexpr RegistryHosts kRegistryHosts = {
    "github.com",
    "api.github.com",
    "raw.githubusercontent.com",
    "release-assets.githubusercontent.com",
    "objects.githubusercontent.com",
};

inline std::string registry_listing_url()
{
    return "https://" + std::string(kRegistryHosts.api) + "/repos/tolvane-ai/tolvane-tools/contents/plugins";
}

// For an identifier that satisfies the identifier rule.
inline std::string plugin_manifest_url(std::string_view id)
{
    return "https://" + std::string(kRegistryHosts.raw) + "/tolvane-ai/tolvane-tools/master/plugins/" + std::string(id)
        + ".json";
}

} // namespace mirel_desktop_lib::plugins

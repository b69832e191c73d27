#pragma once
// The registry's listing and a plugin's manifest, read from their bodies
// (no network here, so the readers can be fuzzed), and the manifest fetch.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "src/plugins/plugin.h"
#include "src/plugins/plugin_client.h"

namespace mirel_desktop_lib::plugins {

inline constexpr std::size_t kMaxListingBytes = 2'097'152;
inline constexpr std::size_t kMaxListingEntries = 200;
inline constexpr std::size_t kMaxManifestBytes = 1'048'576;

// The plugin identifiers of a listing, in its order: elements named
// "<identifier>.json"; every other element is skipped without a word.
[[nodiscard]] tl::expected<std::vector<std::string>, std::string> read_registry_listing(std::string_view body);

// The plugin of a manifest body fetched for `requested`: its newest version
// with a macOS arm64 archive, `downloaded` false.
[[nodiscard]] tl::expected<Plugin, std::string> read_plugin_manifest(std::string_view body, std::string_view requested);

[[nodiscard]] tl::expected<Plugin, std::string> fetch_plugin_manifest(const PluginHttpClient& client, std::string_view id);

} // namespace mirel_desktop_lib::plugins

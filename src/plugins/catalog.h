#pragma once
// The plugin catalog: the registry's plugins, each at its newest version
// with a macOS arm64 archive, marked when that archive is already stored,
// in the order of their lower-cased names.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "src/plugins/plugin.h"
#include "src/plugins/plugin_client.h"
#include "src/shell/app.h"
#include "src/shell/arguments.h"
#include "src/shell/resolver.h"

namespace mirel_desktop_lib::plugins {

inline constexpr std::size_t kManifestsInFlight = 6;

struct Catalog {
    std::vector<Plugin> plugins;
    std::optional<std::string> warning;
};

// The downloads folder, asked for only once the manifests are in.
using FolderSource = std::function<tl::expected<std::filesystem::path, std::string>()>;

[[nodiscard]] tl::expected<Catalog, std::string> read_plugin_catalog(const PluginHttpClient& client, const FolderSource& folder);
[[nodiscard]] tl::expected<Catalog, std::string> fetch_plugin_catalog(const shell::AppHandle& app);

// Whether `folder` holds this entry's record and archive.
bool is_plugin_downloaded(const std::filesystem::path& folder, const Plugin& plugin);

// {"plugins":[...],"warning":...} with the keys in this order.
std::string serialize_catalog(const Catalog& catalog);

// The shell command.
[[nodiscard]] shell::Answer plugin_catalog(const shell::CommandCall& call, const shell::Arguments&);

} // namespace mirel_desktop_lib::plugins

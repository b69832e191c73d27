#pragma once
// Plugin downloads: one at a time for all plugins, in the order they were
// asked for, each checked against its manifest's SHA-256 before anything is
// written, and stored as the archive plus the plugin's record. Nothing here
// opens, unpacks or runs an archive.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "common/async/fifo_lock.h"
#include "src/shell/app.h"
#include "src/shell/arguments.h"
#include "src/shell/resolver.h"

namespace mirel_desktop_lib::plugins {

inline constexpr std::size_t kMaxArchiveBytes = 134'217'728;

struct Downloads {
    // Held from before a download's manifest request until it answers; it
    // guards no data, only the order.
    mirel::FifoLock lock;
};

// "plugin-downloads" in the application data folder; not created here.
// Fails with "unknown path" when the home folder is unknown.
[[nodiscard]] tl::expected<std::filesystem::path, std::string> plugin_downloads_dir(const shell::AppHandle& app);

// The download itself, into `folder` (asked for once the archive checked
// out); answers the stored record's JSON text.
[[nodiscard]] tl::expected<std::string, std::string> download_plugin(Downloads& downloads, std::string_view id,
    std::string_view expectedVersion,
    const std::function<tl::expected<std::filesystem::path, std::string>()>& folder);

// The shell command: arguments "id" and "expectedVersion".
[[nodiscard]] shell::Answer plugin_download(
    Downloads& downloads, const shell::CommandCall& call, const shell::Arguments& arguments);

} // namespace mirel_desktop_lib::plugins

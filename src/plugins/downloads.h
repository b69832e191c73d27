#pragma once
// Running plugin downloads, and the folder they land in.

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "src/shell/app.h"

namespace mirel_desktop_lib::plugins {

struct Downloads {
    static constexpr std::string_view kTypeName = "mirel_desktop_lib::plugins::Downloads";

    std::mutex mutex;
    std::set<std::string> running; // plugin ids
};

// "plugin-downloads" in the application data folder; not created here.
// Fails with "unknown path" when the home folder is unknown.
tl::expected<std::filesystem::path, std::string> plugin_downloads_dir(const mirel::shell::AppHandle& app);

} // namespace mirel_desktop_lib::plugins

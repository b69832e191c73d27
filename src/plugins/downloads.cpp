#include "src/plugins/downloads.h"

namespace mirel_desktop_lib::plugins {

tl::expected<std::filesystem::path, std::string> plugin_downloads_dir(const mirel::shell::AppHandle& app)
{
    return app->dataDirectory().map([](const std::filesystem::path& data) { return data / "plugin-downloads"; });
}

} // namespace mirel_desktop_lib::plugins

#pragma once
// The controller page's host in the web engine, from its own library
// (src/shell/web_host_entry.h), which only a program that hosts the page
// loads.

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "src/shell/context.h"
#include "src/shell/page_host.h"

namespace mirel_desktop_lib::shell {

class WebHostLibrary {
public:
    // Starts loading the library on a thread of its own: the engine's code is
    // the larger part of a start, and loads while the back end starts. The
    // library is taken from beside the program, else from `fallbackFolder`
    // (a program run from the build tree or copied out of it).
    explicit WebHostLibrary(const std::filesystem::path& fallbackFolder);

    // The host of the main window's page, once the library has loaded.
    // Failures are sentences. Called once.
    [[nodiscard]] tl::expected<std::shared_ptr<PageHost>, std::string> make_host(
        const AppContext& context, const std::optional<std::string>& developmentUrl);

private:
    std::future<tl::expected<void*, std::string>> library_;
};

} // namespace mirel_desktop_lib::shell

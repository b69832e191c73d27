/*
 * Finds the web host library beside the program or in a fallback folder, and opens it on a
 * background thread from the constructor so that loading overlaps the rest of the start.
 * `make_host` then waits for that load, looks up the entry point and calls it, turning each
 * failure into an error sentence.
 */
#include "src/shell/web_host_library.h"

#include "common/paths/paths.h"
#include "common/system/shared_library.h"
#include "src/shell/web_host_entry.h"

namespace mirel_desktop_lib::shell {

namespace {

std::filesystem::path library_path(const std::filesystem::path& fallbackFolder)
{
    if (auto folder = mirel::paths::executableDirectory()) {
        auto beside = *folder / web::kWebHostLibrary;
        // Checked through an error code, so a check that fails falls back instead of throwing.
        std::error_code error;
        if (std::filesystem::exists(beside, error))
            return beside;
    }
    return fallbackFolder / web::kWebHostLibrary;
}

} // namespace

// The path is resolved on the constructing thread; only the opening runs on the other one.
WebHostLibrary::WebHostLibrary(const std::filesystem::path& fallbackFolder)
    : library_(std::async(std::launch::async,
          [path = library_path(fallbackFolder)] { return mirel::openSharedLibrary(path.c_str()); }))
{
}

tl::expected<std::shared_ptr<PageHost>, std::string> WebHostLibrary::make_host(
    const AppContext& context, const std::optional<std::string>& developmentUrl)
{
    // Blocks until the load ends; a future yields its value only once, hence one call.
    auto library = library_.get();
    if (!library)
        return tl::make_unexpected(library.error());
    web::MakeWebPageHost make = nullptr;
    if (auto found = mirel::findSymbol(*library, web::kWebHostEntry, make); !found)
        return tl::make_unexpected(found.error());
    std::string error;
    // The shared pointer takes ownership of the raw host the entry point returns.
    std::shared_ptr<PageHost> host(make(context, developmentUrl, error));
    if (!host)
        return tl::make_unexpected(error);
    return host;
}

} // namespace mirel_desktop_lib::shell

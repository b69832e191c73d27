/*
 * Takes one screenshot of one display into a folder under the app's cache directory. Before
 * anything touches the disk, it checks the screen switch, then the display number, then screen
 * capture permission. The file gets a random hex name and is returned only when the screenshot
 * program succeeds and leaves a regular file there; otherwise any file at that path is removed.
 * capture_display only changes the returned path into text.
 */
#include "src/screen_tool/capture_display.h"

#include <system_error>

#include "common/crypto/digest.h"
#include "common/crypto/random.h"
#include "common/failure.h"
#include "common/text/utf8.h"
#include "src/notch/access.h"
#include "src/screen_tool/screenshot_program.h"
#include "src/sentences.h"
#include "src/shell/screen_access.h"

namespace mirel_desktop_lib::screen_tool {

using mirel::fail;

tl::expected<std::filesystem::path, std::string> capture_display_file(
    const ScreenRoom& room, const shell::AppHandle& app, std::uint64_t display, std::stop_token stop, const mirel::Clock& clock)
{
    namespace sentences = mirel_desktop_lib::sentences;
    // Each refusal here returns before any folder or file exists, so no refusal leaves anything on
    // disk.
    if (!room.access.screen.load())
        return fail(sentences::kScreenCaptureDisabled);
    if (display < 1 || display > kMaxDisplay)
        return fail(sentences::kInvalidScreenSelection);
    if (!shell::screen_capture_allowed())
        return fail(sentences::kScreenCaptureUnavailable);

    auto cache = app->cache_directory();
    if (!cache)
        return tl::make_unexpected(cache.error());
    auto folder = *cache / kScreenshotFolder;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // If the path exists but is not a directory, for example because a regular file stands in the
    // cache location, the call fails here.
    if (error || !std::filesystem::is_directory(folder, error))
        return fail(sentences::kScreenshotStorageUnavailable);

    // A fresh random name: widget requests and the agent's capture may run
    // side by side, each with its own file.
    auto name = mirel::tryRandomBytes(16);
    if (!name)
        return fail(sentences::kCouldNotPrepareScreenshot);
    // 16 random bytes give the 32 lowercase hex digits of the name.
    auto path = folder / ("Screen-" + mirel::toLowerHex(*name) + ".png");
    // A successful exit of the program is not enough on its own; a regular file must also be at
    // the path.
    if (run_screenshot_program(display, path, stop, clock) && std::filesystem::is_regular_file(path, error))
        return path;
    // Removes whatever the program may have written. The error code keeps the call from throwing
    // when there is no file.
    std::filesystem::remove(path, error);
    return fail(sentences::kCouldNotCaptureScreen);
}

tl::expected<std::string, std::string> capture_display(
    const ScreenRoom& room, const shell::AppHandle& app, std::uint64_t display, std::stop_token stop, const mirel::Clock& clock)
{
    return capture_display_file(room, app, display, std::move(stop), clock).map([](const std::filesystem::path& path) {
        return mirel::replaceInvalidUtf8(path.native());
    });
}

} // namespace mirel_desktop_lib::screen_tool

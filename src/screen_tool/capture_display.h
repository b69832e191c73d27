#pragma once
// One screenshot of one display into the "screen-context" folder of our
// cache folder, as "Screen-<32 hex digits>.png". Both the widget's requests
// and the agent's capture_screen tool take their pictures here.

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>

#include <tl/expected.hpp>

#include "common/time/clock.h"
#include "src/screen_tool/screen_room.h"
#include "src/shell/app.h"

namespace mirel_desktop_lib::screen_tool {

inline constexpr std::string_view kScreenshotFolder = "screen-context";
inline constexpr std::uint64_t kMaxDisplay = 16;

// Checks the screen switch, the display number (1 to 16) and screen access,
// then runs the screenshot program. The file's path, or a sentence; a failed
// capture leaves no file behind. `stop` abandons the wait (the program is
// killed).
[[nodiscard]] tl::expected<std::filesystem::path, std::string> capture_display_file(const ScreenRoom& room, const shell::AppHandle& app,
    std::uint64_t display, std::stop_token stop = {}, const mirel::Clock& clock = mirel::SystemClock::shared());

// The same, with the path as text (bytes that are not UTF-8 replaced), the
// form the widget receives.
[[nodiscard]] tl::expected<std::string, std::string> capture_display(const ScreenRoom& room, const shell::AppHandle& app, std::uint64_t display,
    std::stop_token stop = {}, const mirel::Clock& clock = mirel::SystemClock::shared());

} // namespace mirel_desktop_lib::screen_tool

#pragma once
// The screenshot program: mirel-screencapture beside our executable, run
// with "-x -t png -D <display> <path>" and given at most 15 seconds.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stop_token>

#include <tl/expected.hpp>

#include "common/time/clock.h"

namespace mirel_desktop_lib::screen_tool {

inline constexpr std::chrono::seconds kScreenshotProgramLimit{15};
inline constexpr std::string_view kScreenshotProgramName = "mirel-screencapture";

// The program to run: beside the running executable, or the one a test names.
[[nodiscard]] tl::expected<std::filesystem::path, std::string> screenshot_program_path();

// Runs the program for `display` into `path` and waits for it; true when it
// ended with status 0. A program still running at the limit, or when `stop`
// is requested, is killed. Its standard streams are /dev/null: it must never
// touch the page bridge on ours.
bool run_screenshot_program(std::uint64_t display, const std::filesystem::path& path, std::stop_token stop,
    const mirel::Clock& clock);

} // namespace mirel_desktop_lib::screen_tool

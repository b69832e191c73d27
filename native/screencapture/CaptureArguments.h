#pragma once
// The command line of mirel-screencapture, the screenshot program beside
// mirel-desktop: "-x" (no sound; we never make one), "-t png", "-D <display>"
// with the 1-based number of the screen, and the output file's path last.

#include <cstdint>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace mirel::screencapture {

struct CaptureArguments {
    std::uint64_t display = 1; // 1-based, as the desktop numbers its screens
    std::string outputPath;
};

// The arguments without the program name; a sentence for a command line we
// do not understand.
[[nodiscard]] tl::expected<CaptureArguments, std::string> parseCaptureArguments(const std::vector<std::string>& arguments);

} // namespace mirel::screencapture

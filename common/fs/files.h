#pragma once
// Whole-file reads and the one atomic write used wherever storage is written:
// the content goes to a temporary file in the target's folder, is flushed,
// then renamed over the target, so readers see the old file or the new one.

#include <filesystem>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace mirel {

tl::expected<std::string, std::string> readWholeFile(const std::filesystem::path& path);

tl::expected<void, std::string> writeFileAtomically(const std::filesystem::path& path, std::string_view content);

// "<action> <path>: <reason>", the one-line form of a file-system failure.
std::string describeFileError(std::string_view action, const std::filesystem::path& path, int error);

} // namespace mirel

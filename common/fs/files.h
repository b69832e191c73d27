#pragma once
// Whole-file reads and the one atomic write used wherever storage is written:
// the content goes to a temporary file in the target's folder, is flushed,
// then renamed over the target, so readers see the old file or the new one.

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

#include <tl/expected.hpp>

namespace mirel {

tl::expected<std::string, std::string> readWholeFile(const std::filesystem::path& path);

// The file is created with `mode` less the process's file-creation mask, as
// any program's files are: 0666 gives the user's usual 0644 or 0664. Secrets
// pass 0600.
tl::expected<void, std::string> writeFileAtomically(
    const std::filesystem::path& path, std::string_view content, mode_t mode = 0666);

// "<action> <path>: <reason>", the one-line form of a file-system failure.
std::string describeFileError(std::string_view action, const std::filesystem::path& path, int error);

} // namespace mirel

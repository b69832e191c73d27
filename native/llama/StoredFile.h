#pragma once
// The files mirel-llama is given or keeps (the shipped catalog and its
// source, the cached and archived catalogs, the resolved listing, the
// context settings, the markers and records in a model's folder) as it
// reads them: only a regular file, and only up to a size far beyond any of
// them, so that a folder, a named pipe, a device or a huge file in the place
// of one is refused at once, never waited for or read without end.

#include <cstddef>
#include <filesystem>
#include <string>

#include <tl/expected.hpp>

#include "common/fs/files.h"

namespace mirel::llama {

// A catalog of a thousand models is a few hundred kilobytes.
inline constexpr std::size_t kMaxStoredFileBytes = 16u << 20;

// The file's content, or the system's error number (see readRegularFile).
[[nodiscard]] inline tl::expected<std::string, int> readStoredFile(const std::filesystem::path& path)
{
    return readRegularFile(path, kMaxStoredFileBytes);
}

} // namespace mirel::llama

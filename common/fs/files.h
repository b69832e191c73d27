#pragma once
// Whole-file reads and the one atomic write used wherever storage is written:
// the content goes to a temporary file in the target's folder, is flushed,
// then renamed over the target, so readers see the old file or the new one.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include <tl/expected.hpp>

namespace mirel {

[[nodiscard]] tl::expected<std::string, std::string> readWholeFile(const std::filesystem::path& path);

// The content of the regular file at `path` (a link to one is followed), for
// callers that say a failure in their own words: the system's error number,
// EISDIR for a folder, EINVAL for anything else that is no regular file (a
// named pipe, a device: never waited for, never read), EFBIG for a file of
// more than `maxBytes` (of which at most one byte more is read, so a file
// that grows while it is read, or a file of the system's that names no size,
// is bounded too).
[[nodiscard]] tl::expected<std::string, int> readRegularFile(const std::filesystem::path& path, std::size_t maxBytes);

// The file is created with `mode` less the process's file-creation mask, as
// any program's files are: 0666 gives the user's usual 0644 or 0664. Secrets
// pass 0600.
[[nodiscard]] tl::expected<void, std::string> writeFileAtomically(
    const std::filesystem::path& path, std::string_view content, mode_t mode = 0666);

// As above, but through the temporary file `temporary` (created or
// truncated), for stores whose temporary name is part of their format; fails
// with the system's error number, for callers that report it in their own
// words (see systemErrorText).
[[nodiscard]] tl::expected<void, int> writeFileAtomicallyThrough(const std::filesystem::path& path,
    const std::filesystem::path& temporary, std::string_view content, mode_t mode = 0666);

// As writeFileAtomically, for the entry `name` of the open folder `folder`
// (an O_PATH descriptor will do), whatever links lead to that folder; the
// new file's content is what `fill` writes into its descriptor. The
// temporary file is made beside it without following a link, and a link at
// `name` is replaced, never written through. Fails with the system's error
// number (or the one `fill` gives).
[[nodiscard]] tl::expected<void, int> writeFileAtomicallyAt(int folder, const std::string& name,
    const std::function<tl::expected<void, int>(int fd)>& fill, mode_t mode = 0666);

// Appends every byte of `from` from its position on to `to`; the system's
// error number on failure. Interrupted calls are repeated.
[[nodiscard]] tl::expected<void, int> copyAll(int from, int to);

// Appends the bytes of `fd` from its position to its end, but at most
// `limit` of them, to `buffer`; the number read, or the system's error text
// of a failed read (the bytes read before it stay in `buffer`). Interrupted
// reads are repeated.
[[nodiscard]] tl::expected<std::size_t, std::string> read_file_limited(int fd, std::size_t limit, std::string& buffer);

// Whether `name` in the open folder `folder` (AT_FDCWD: `name` is a path)
// is, itself and not what a link there leads to, the entry open as `fd`:
// that nothing took its place since it was opened.
bool namesOpenEntry(int folder, const std::filesystem::path& name, int fd);

// The system's description of an error number followed by " (os error N)",
// the form in which commands pass a system failure on to the page.
std::string systemErrorText(int error);

// "<action> <path>: <reason>", the one-line form of a file-system failure.
std::string describeFileError(std::string_view action, const std::filesystem::path& path, int error);

} // namespace mirel

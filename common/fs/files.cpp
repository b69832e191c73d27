#include "common/fs/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/crypto/random.h"
#include "common/json/json_lines.h"

namespace mirel {

std::string describeFileError(std::string_view action, const std::filesystem::path& path, int error)
{
    return std::string(action) + " " + path.string() + ": " + std::strerror(error);
}

bool namesOpenEntry(int folder, const std::filesystem::path& name, int fd)
{
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0
        && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

std::string systemErrorText(int error)
{
    return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

namespace {

// read_file_limited with the system's error number.
tl::expected<std::size_t, int> readUpTo(int fd, std::size_t limit, std::string& buffer)
{
    std::size_t total = 0;
    char chunk[64 * 1024];
    while (total < limit) {
        std::size_t want = std::min(sizeof chunk, limit - total);
        ssize_t got = ::read(fd, chunk, want);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return tl::make_unexpected(errno);
        }
        if (got == 0)
            break;
        buffer.append(chunk, static_cast<std::size_t>(got));
        total += static_cast<std::size_t>(got);
    }
    return total;
}

} // namespace

tl::expected<std::size_t, std::string> read_file_limited(int fd, std::size_t limit, std::string& buffer)
{
    return readUpTo(fd, limit, buffer).map_error(systemErrorText);
}

namespace {

// A failed read of a whole file: the step that failed ("Could not open" or
// "Could not read") and the system's error number.
struct ReadFailure {
    const char* action;
    int error;
};

tl::expected<std::string, ReadFailure> readRegular(const std::filesystem::path& path, std::size_t maxBytes)
{
    // Non-blocking: opening a named pipe must not wait for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return tl::make_unexpected(ReadFailure{"Could not open", errno});
    auto fail = [fd](int error) {
        ::close(fd);
        return tl::make_unexpected(ReadFailure{"Could not read", error});
    };
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return fail(errno);
    if (!S_ISREG(info.st_mode))
        return fail(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes)
        return fail(EFBIG);
    std::string content;
    content.reserve(static_cast<std::size_t>(info.st_size));
    auto read = readUpTo(fd, maxBytes == SIZE_MAX ? maxBytes : maxBytes + 1, content);
    if (!read)
        return fail(read.error());
    if (content.size() > maxBytes)
        return fail(EFBIG);
    ::close(fd);
    return content;
}

} // namespace

tl::expected<std::string, int> readRegularFile(const std::filesystem::path& path, std::size_t maxBytes)
{
    return readRegular(path, maxBytes).map_error([](const ReadFailure& failure) { return failure.error; });
}

tl::expected<std::string, std::string> readWholeFile(const std::filesystem::path& path)
{
    return readRegular(path, SIZE_MAX).map_error([&](const ReadFailure& failure) {
        return describeFileError(failure.action, path, failure.error);
    });
}

namespace {

// A temporary file of our own in the folder `folder` (AT_FDCWD for the
// working folder), named after `filename` with `prefix` (the folder's path
// and a slash, or nothing) in front. mkostemp would do, but it creates
// 0600 whatever the mask says, and a later chmod cannot know the mask
// without changing it (which races with other threads); open() with O_EXCL
// applies the mask itself, and follows no link at the name.
int createTemporaryIn(int folder, const std::string& prefix, const std::string& filename, mode_t mode,
    std::string& temporary)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        std::string suffix;
        for (std::uint8_t byte : randomBytes(8))
            suffix.push_back(kLetters[byte % (sizeof kLetters - 1)]);
        temporary = prefix + "." + filename + "." + suffix;
        int fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0)
            return fd;
        error = errno;
    }
    errno = error;
    return -1;
}

// Fills, flushes and closes `fd` (a fresh file at `temporary` in `folder`),
// then renames it over `target` there; the temporary is removed when any
// step fails.
[[nodiscard]] tl::expected<void, int> finishAtomicWrite(int fd, int folder, const std::string& temporary,
    const std::string& target, const std::function<tl::expected<void, int>(int fd)>& fill)
{
    auto fail = [&](int error) {
        ::unlinkat(folder, temporary.c_str(), 0);
        return tl::make_unexpected(error);
    };
    if (auto filled = fill(fd); !filled) {
        ::close(fd);
        return fail(filled.error());
    }
    if (::fsync(fd) != 0) {
        int error = errno;
        ::close(fd);
        return fail(error);
    }
    if (::close(fd) != 0)
        return fail(errno);
    if (::renameat(folder, temporary.c_str(), folder, target.c_str()) != 0)
        return fail(errno);
    return {};
}

std::function<tl::expected<void, int>(int fd)> writing(std::string_view content)
{
    return [content](int fd) -> tl::expected<void, int> {
        if (auto written = writeAll(fd, content); !written)
            return tl::make_unexpected(errno ? errno : EIO);
        return {};
    };
}

} // namespace

tl::expected<void, std::string> writeFileAtomically(
    const std::filesystem::path& path, std::string_view content, mode_t mode)
{
    std::filesystem::path folder = path.parent_path();
    if (folder.empty())
        folder = ".";
    std::string temporary;
    int fd = createTemporaryIn(AT_FDCWD, folder.string() + "/", path.filename().string(), mode, temporary);
    if (fd < 0)
        return tl::make_unexpected(describeFileError("Could not write", path, errno));
    return finishAtomicWrite(fd, AT_FDCWD, temporary, path.string(), writing(content)).map_error([&](int error) {
        return describeFileError("Could not write", path, error);
    });
}

tl::expected<void, int> writeFileAtomicallyThrough(const std::filesystem::path& path,
    const std::filesystem::path& temporary, std::string_view content, mode_t mode)
{
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return tl::make_unexpected(errno);
    return finishAtomicWrite(fd, AT_FDCWD, temporary.string(), path.string(), writing(content));
}

tl::expected<void, int> writeFileAtomicallyAt(int folder, const std::string& name,
    const std::function<tl::expected<void, int>(int fd)>& fill, mode_t mode)
{
    std::string temporary;
    int fd = createTemporaryIn(folder, "", name, mode, temporary);
    if (fd < 0)
        return tl::make_unexpected(errno);
    return finishAtomicWrite(fd, folder, temporary, name, fill);
}

tl::expected<void, int> copyAll(int from, int to)
{
    char chunk[64 * 1024];
    for (;;) {
        ssize_t got = ::read(from, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return tl::make_unexpected(errno);
        if (got == 0)
            return {};
        if (auto written = writeAll(to, std::string_view(chunk, static_cast<std::size_t>(got))); !written)
            return tl::make_unexpected(errno ? errno : EIO);
    }
}

} // namespace mirel

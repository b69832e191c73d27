#include "common/fs/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/json/json_lines.h"

namespace mirel {

std::string describeFileError(std::string_view action, const std::filesystem::path& path, int error)
{
    return std::string(action) + " " + path.string() + ": " + std::strerror(error);
}

tl::expected<std::string, std::string> readWholeFile(const std::filesystem::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return tl::make_unexpected(describeFileError("Could not open", path, errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        int error = errno ? errno : EINVAL;
        ::close(fd);
        return tl::make_unexpected(describeFileError("Could not read", path, S_ISDIR(info.st_mode) ? EISDIR : error));
    }
    std::string content;
    content.reserve(static_cast<std::size_t>(info.st_size));
    char chunk[65536];
    for (;;) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            int error = errno;
            ::close(fd);
            return tl::make_unexpected(describeFileError("Could not read", path, error));
        }
        if (got == 0)
            break;
        content.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return content;
}

tl::expected<void, std::string> writeFileAtomically(const std::filesystem::path& path, std::string_view content)
{
    std::filesystem::path folder = path.parent_path();
    if (folder.empty())
        folder = ".";
    std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return tl::make_unexpected(describeFileError("Could not write", path, errno));
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(pattern.c_str());
        return tl::make_unexpected(describeFileError("Could not write", path, error));
    };
    if (auto written = writeAll(fd, content); !written)
        return fail(errno ? errno : EIO);
    if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0)
        return fail(errno);
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(pattern.c_str());
        return tl::make_unexpected(describeFileError("Could not write", path, error));
    }
    if (::rename(pattern.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(pattern.c_str());
        return tl::make_unexpected(describeFileError("Could not write", path, error));
    }
    return {};
}

} // namespace mirel

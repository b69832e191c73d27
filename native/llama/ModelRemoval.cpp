#include "native/llama/ModelRemoval.h"

#include <cerrno>
#include <fcntl.h>
#include <set>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

#include "common/fs/files.h"
#include "common/process/file_descriptor.h"

namespace mirel::llama {

namespace {

using Parts = std::vector<std::string>;

Parts split(const std::string& path)
{
    Parts parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash - start));
        if (slash == std::string::npos)
            return parts;
        start = slash + 1;
    }
}

std::filesystem::path joined(const std::filesystem::path& folder, std::span<const std::string> parts)
{
    std::filesystem::path path = folder;
    for (const auto& part : parts)
        path /= part;
    return path;
}

// Nothing of Mirel's is there: the name is gone, or a link or a file stands
// where a folder of ours would be (the user's, or the user's way elsewhere).
bool notOurs(int error)
{
    return error == ENOENT || error == ELOOP || error == ENOTDIR;
}

// A folder that stays: something is still in it, something is mounted on
// it, or it is gone or no folder.
bool stays(int error)
{
    return error == ENOTEMPTY || error == EEXIST || error == EBUSY || notOurs(error);
}

// The folder `parts` name below `base`, opened one name at a time, none of
// them followed when it is a link; -1 with errno set when one cannot be.
int openFolderBelow(int base, std::span<const std::string> parts)
{
    int fd = ::fcntl(base, F_DUPFD_CLOEXEC, 0);
    for (const auto& part : parts) {
        if (fd < 0)
            return -1;
        int next = ::openat(fd, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int error = errno;
        ::close(fd);
        errno = error;
        fd = next;
    }
    return fd;
}

tl::unexpected<std::string> failure(const std::filesystem::path& path, int error)
{
    return tl::make_unexpected(describeFileError("Could not remove", path, error));
}

// Removes the entry `parts` name below `top`: a folder (with `asFolder`)
// when it is empty, else anything but a folder. Nothing on the way to it is
// followed when it is a link.
tl::expected<void, std::string> removeEntry(
    int top, const std::filesystem::path& folder, const Parts& parts, bool asFolder)
{
    std::span<const std::string> way(parts.data(), parts.size() - 1);
    FileDescriptor parent(openFolderBelow(top, way));
    if (parent.get() < 0) {
        int error = errno;
        return notOurs(error) ? tl::expected<void, std::string>() : failure(joined(folder, way), error);
    }
    if (::unlinkat(parent.get(), parts.back().c_str(), asFolder ? AT_REMOVEDIR : 0) == 0)
        return {};
    int error = errno;
    // A folder where a file of ours would be is never ours: a download
    // only ever places files.
    if (asFolder ? stays(error) : error == ENOENT || error == EISDIR)
        return {};
    return failure(joined(folder, parts), error);
}

} // namespace

tl::expected<void, std::string> removeOwnFiles(
    const std::filesystem::path& folder, const std::vector<std::string>& paths)
{
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        int error = errno;
        return error == ENOENT ? tl::expected<void, std::string>() : failure(folder, error);
    }
    // A link the user made to a folder of theirs: that folder is theirs.
    if (S_ISLNK(info.st_mode)) {
        if (::unlink(folder.c_str()) != 0 && errno != ENOENT)
            return failure(folder, errno);
        return {};
    }
    if (!S_ISDIR(info.st_mode))
        return {};
    // Opened once: a folder swapped for a link meanwhile is not followed.
    FileDescriptor top(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (top.get() < 0) {
        int error = errno;
        return notOurs(error) ? tl::expected<void, std::string>() : failure(folder, error);
    }

    // Deepest first, so that a folder is tried after the folders in it.
    auto deeperFirst = [](const Parts& a, const Parts& b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    };
    std::set<Parts, decltype(deeperFirst)> folders(deeperFirst);
    for (const auto& path : paths) {
        Parts parts = split(path);
        for (std::size_t length = 1; length < parts.size(); ++length)
            folders.insert(Parts(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(length)));
        if (auto removed = removeEntry(top.get(), folder, parts, false); !removed)
            return removed;
    }
    for (const auto& parts : folders) {
        if (auto removed = removeEntry(top.get(), folder, parts, true); !removed)
            return removed;
    }
    if (::rmdir(folder.c_str()) != 0 && !stays(errno))
        return failure(folder, errno);
    return {};
}

} // namespace mirel::llama

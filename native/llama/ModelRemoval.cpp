#include "native/llama/ModelRemoval.h"

#include <cerrno>
#include <fcntl.h>
#include <set>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

#include "common/fs/files.h"
#include "common/fs/folder_below.h"
#include "common/process/file_descriptor.h"

namespace mirel::llama {

namespace {

using Parts = std::vector<std::string>;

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

tl::unexpected<std::string> failure(const std::filesystem::path& path, int error)
{
    return tl::make_unexpected(describeFileError("Could not remove", path, error));
}

// Removes the folder `parts` name below `top` when it is empty. Nothing on
// the way to it is followed when it is a link.
tl::expected<void, std::string> removeEmptyFolder(int top, const std::filesystem::path& folder, const Parts& parts)
{
    std::span<const std::string> way(parts.data(), parts.size() - 1);
    FileDescriptor parent(openFolderBelow(top, way));
    if (parent.get() < 0) {
        int error = errno;
        return notOurs(error) ? tl::expected<void, std::string>() : failure(joined(folder, way), error);
    }
    if (::unlinkat(parent.get(), parts.back().c_str(), AT_REMOVEDIR) == 0)
        return {};
    int error = errno;
    return stays(error) ? tl::expected<void, std::string>() : failure(joined(folder, parts), error);
}

// Removes the entry at `path` below `top` when `own` says it is Mirel's.
// Nothing on the way to it is followed when it is a link.
tl::expected<void, std::string> removeOwnEntry(
    int top, const std::filesystem::path& folder, const std::string& path, const OwnFiles& own)
{
    const Parts parts = pathNames(path);
    std::span<const std::string> way(parts.data(), parts.size() - 1);
    FileDescriptor parent(openFolderBelow(top, way));
    if (parent.get() < 0) {
        int error = errno;
        return notOurs(error) ? tl::expected<void, std::string>() : failure(joined(folder, way), error);
    }
    struct stat info {};
    if (::fstatat(parent.get(), parts.back().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        int error = errno;
        return error == ENOENT ? tl::expected<void, std::string>() : failure(joined(folder, parts), error);
    }
    if (!own.owns(path, info) || ::unlinkat(parent.get(), parts.back().c_str(), 0) == 0)
        return {};
    int error = errno;
    return error == ENOENT ? tl::expected<void, std::string>() : failure(joined(folder, parts), error);
}

} // namespace

tl::expected<void, std::string> removeOwnFiles(const std::filesystem::path& folder, const OwnFiles& own)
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
    for (const auto& path : own.paths()) {
        Parts parts = pathNames(path);
        for (std::size_t length = 1; length < parts.size(); ++length)
            folders.insert(Parts(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(length)));
        if (auto removed = removeOwnEntry(top.get(), folder, path, own); !removed)
            return removed;
    }
    for (const auto& parts : folders) {
        if (auto removed = removeEmptyFolder(top.get(), folder, parts); !removed)
            return removed;
    }
    if (::rmdir(folder.c_str()) != 0 && !stays(errno))
        return failure(folder, errno);
    return {};
}

} // namespace mirel::llama

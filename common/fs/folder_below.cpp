/*
 * Reaches folders through descriptors, one name at a time. pathNames splits a relative path into
 * names, and openFolderBelow descends from an open folder with O_NOFOLLOW, making missing levels
 * when asked. namesInFolder lists an open folder. The walk holds one descriptor at a time, closing
 * each one as the next opens.
 */
#include "common/fs/folder_below.h"

#include <cerrno>
#include <dirent.h>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirel {

std::vector<std::string> pathNames(const std::string& path)
{
    std::vector<std::string> names;
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = path.find('/', start);
        // "a/b" gives "a" then "b". A trailing slash adds an empty last name, and an empty path
        // gives one empty name.
        names.push_back(path.substr(start, slash - start));
        if (slash == std::string::npos)
            return names;
        start = slash + 1;
    }
}

int openFolderBelow(int base, std::span<const std::string> names, bool create)
{
    // The walk works on a duplicate, so `base` stays open for the caller however the walk ends.
    // With no names, that duplicate is what is returned.
    int fd = ::fcntl(base, F_DUPFD_CLOEXEC, 0);
    for (const auto& name : names) {
        if (fd < 0)
            return -1;
        // A name that exists already is opened as it is: mkdirat never
        // follows a link either, it fails with EEXIST beside it.
        if (create && ::mkdirat(fd, name.c_str(), 0777) != 0 && errno != EEXIST) {
            int error = errno;
            ::close(fd);
            errno = error;
            return -1;
        }
        int next = ::openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // errno is saved across close, so a failed openat (fd now -1) still reports its own error
        // at the next turn or at the return.
        int error = errno;
        ::close(fd);
        errno = error;
        fd = next;
    }
    return fd;
}

tl::expected<std::vector<std::string>, int> namesInFolder(int folder)
{
    // The folder is opened afresh for reading, because an O_PATH descriptor cannot be listed.
    // fdopendir then owns the new descriptor, and closedir closes it.
    int own = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = own >= 0 ? ::fdopendir(own) : nullptr;
    if (!listing) {
        int error = errno;
        if (own >= 0)
            ::close(own);
        return tl::make_unexpected(error);
    }
    std::vector<std::string> names;
    // errno is cleared first, so the null that ends the listing can be told apart from a read
    // error.
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    int error = errno;
    ::closedir(listing);
    if (error != 0)
        return tl::make_unexpected(error);
    return names;
}

} // namespace mirel

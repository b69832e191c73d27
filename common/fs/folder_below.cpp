#include "common/fs/folder_below.h"

#include <cerrno>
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
        names.push_back(path.substr(start, slash - start));
        if (slash == std::string::npos)
            return names;
        start = slash + 1;
    }
}

int openFolderBelow(int base, std::span<const std::string> names, bool create)
{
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
        int error = errno;
        ::close(fd);
        errno = error;
        fd = next;
    }
    return fd;
}

} // namespace mirel

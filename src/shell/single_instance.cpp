#include "src/shell/single_instance.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace mirel::shell {

tl::expected<InstanceClaim, std::string> claimSingleInstance(const std::filesystem::path& lockFile)
{
    std::error_code error;
    std::filesystem::create_directories(lockFile.parent_path(), error);
    if (error)
        return tl::make_unexpected(lockFile.parent_path().string() + ": " + error.message());
    // Close-on-exec: no child inherits the lock and keeps it past our end,
    // and a restart by exec takes it anew.
    int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return tl::make_unexpected(lockFile.string() + ": " + std::strerror(errno));
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        int failure = errno;
        ::close(fd);
        if (failure == EWOULDBLOCK)
            return InstanceClaim::alreadyRunning;
        return tl::make_unexpected(lockFile.string() + ": " + std::strerror(failure));
    }
    // The descriptor stays open, and the lock held, until the process ends.
    return InstanceClaim::first;
}

} // namespace mirel::shell

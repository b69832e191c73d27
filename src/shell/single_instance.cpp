#include "src/shell/single_instance.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "src/sentences.h"
#include "src/shell/own_folder.h"

namespace mirel_desktop_lib::shell {

tl::expected<InstanceClaim, std::string> claim_single_instance(const std::filesystem::path& lockFile)
{
    if (auto folder = make_own_folder(lockFile.parent_path()); !folder)
        return tl::make_unexpected(folder.error());
    // Close-on-exec: no child inherits the lock and keeps it past our end,
    // and a restart by exec takes it anew. No link is followed: the lock
    // never opens, or creates, a file somewhere else.
    int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno == ELOOP)
        return tl::make_unexpected(sentences::lock_is_a_link(lockFile.string()));
    if (fd < 0 && errno == EISDIR)
        return tl::make_unexpected(sentences::lock_is_a_folder(lockFile.string()));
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

} // namespace mirel_desktop_lib::shell

#include "src/shell/single_instance.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

#include "src/sentences.h"

namespace mirel_desktop_lib::shell {

namespace {

namespace fs = std::filesystem;

// Why `folder` could not be made, in words a user can act on: the first
// part of its path that is there but is no folder (a file, or a link to
// nothing), else the system's own words.
std::string why_no_folder(const fs::path& folder, const std::error_code& failure)
{
    std::vector<fs::path> parts;
    for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
        parts.push_back(at);
        if (at == at.parent_path())
            break;
    }
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
        std::error_code error;
        auto link = fs::symlink_status(*part, error);
        if (error || !fs::exists(link))
            break; // the rest is missing: nothing stands in the way there
        if (fs::is_symlink(link) && !fs::exists(fs::status(*part, error)))
            return sentences::folder_link_goes_nowhere(part->string(), fs::read_symlink(*part, error).string());
        if (!fs::is_directory(fs::status(*part, error)))
            return sentences::file_where_folder_belongs(part->string());
    }
    return folder.string() + ": " + failure.message();
}

} // namespace

tl::expected<InstanceClaim, std::string> claim_single_instance(const std::filesystem::path& lockFile)
{
    std::error_code error;
    std::filesystem::create_directories(lockFile.parent_path(), error);
    if (error)
        return tl::make_unexpected(why_no_folder(lockFile.parent_path(), error));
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

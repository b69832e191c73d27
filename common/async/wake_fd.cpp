#include "common/async/wake_fd.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/eventfd.h>
#include <unistd.h>

namespace mirel {

tl::expected<WakeFd, std::string> WakeFd::create()
{
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0)
        return tl::make_unexpected(std::string(std::strerror(errno)));
    return WakeFd(fd);
}

WakeFd::WakeFd(WakeFd&& other) noexcept
    : fd_(other.fd_)
{
    other.fd_ = -1;
}

WakeFd::~WakeFd()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void WakeFd::wake() const
{
    // Nobody reads the counter, so it stays non-zero and the descriptor
    // readable; a write that would overflow it fails harmlessly.
    std::uint64_t one = 1;
    ssize_t written;
    do {
        written = ::write(fd_, &one, sizeof one);
    } while (written < 0 && errno == EINTR);
}

} // namespace mirel

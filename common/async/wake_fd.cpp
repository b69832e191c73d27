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
    // The counter stays non-zero, and the descriptor readable, until it is
    // cleared; a write that would overflow it fails harmlessly.
    std::uint64_t one = 1;
    ssize_t written;
    do {
        written = ::write(fd_, &one, sizeof one);
    } while (written < 0 && errno == EINTR);
}

void WakeFd::clear() const
{
    // Non-blocking: reading a counter already at zero fails at once.
    std::uint64_t count;
    ssize_t got;
    do {
        got = ::read(fd_, &count, sizeof count);
    } while (got < 0 && errno == EINTR);
}

} // namespace mirel

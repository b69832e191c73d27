#include "common/process/parent_watch.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "common/process/file_descriptor.h"

namespace mirel {

namespace {

bool parentGone(pid_t parent)
{
    // A process whose parent ends is handed to a reaper at once.
    return ::getppid() != parent;
}

} // namespace

tl::expected<std::unique_ptr<ParentWatch>, std::string> ParentWatch::start(
    pid_t parent, std::function<void()> parentEnded, std::chrono::milliseconds askedEvery)
{
    auto wake = WakeFd::create();
    if (!wake)
        return tl::make_unexpected(wake.error());
    return std::unique_ptr<ParentWatch>(new ParentWatch(parent, std::move(parentEnded), askedEvery, std::move(*wake)));
}

ParentWatch::ParentWatch(pid_t parent, std::function<void()> parentEnded, std::chrono::milliseconds askedEvery, WakeFd wake)
    : parent_(parent)
    , askedEvery_(askedEvery)
    , parentEnded_(std::move(parentEnded))
    , wake_(std::move(wake))
    , thread_([this](std::stop_token stop) { run(stop); })
{
}

ParentWatch::~ParentWatch()
{
    stop();
}

void ParentWatch::stop()
{
    if (!thread_.joinable())
        return;
    thread_.request_stop();
    wake_.wake();
    thread_.join();
}

void ParentWatch::run(std::stop_token stop)
{
    FileDescriptor parent(static_cast<int>(::syscall(SYS_pidfd_open, parent_, 0)));
    // Asked after the pidfd is open: a parent that ended before, even one
    // whose id another process has taken since, shows as a new parent here,
    // and a parent that is still ours now is the process the pidfd names.
    bool byEvent = parent.get() >= 0;
    while (!stop.stop_requested() && !parentGone(parent_)) {
        pollfd watched[2] = {{wake_.fd(), POLLIN, 0}, {parent.get(), POLLIN, 0}};
        // Where no pidfd can be had (a kernel or sandbox without
        // pidfd_open), the parent is asked for again and again.
        int timeout = byEvent ? -1 : static_cast<int>(askedEvery_.count());
        if (::poll(watched, byEvent ? 2 : 1, timeout) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (byEvent && watched[1].revents != 0)
            break; // ended: the process it names is gone for good
    }
    if (!stop.stop_requested() && parentEnded_)
        parentEnded_();
}

} // namespace mirel

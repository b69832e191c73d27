#include "src/model_service/service_watch.h"

#include <cerrno>
#include <poll.h>

#include "common/test_hooks.h"

namespace mirel_desktop_lib {

namespace {

// Looks in a row that must all find the service stopped: the first and the
// last of them lie at least `silence` apart.
int stopped_looks_needed(const mirel::WatchTiming& timing)
{
    auto between = (timing.silence + timing.interval - std::chrono::milliseconds(1)) / timing.interval;
    return static_cast<int>(between) + 1;
}

} // namespace

mirel::WatchTiming service_watch_timing()
{
    if (const char* hook = mirel::test_hooks::read(mirel::test_hooks::kServiceWatch)) {
        if (auto timing = mirel::parseWatchTiming(hook))
            return *timing;
    }
    return {};
}

tl::expected<std::unique_ptr<ServiceWatch>, std::string> ServiceWatch::start(
    mirel::WatchTiming timing, Look look, int endedFd, std::function<void()> lost)
{
    mirel::FileDescriptor ended(endedFd);
    auto wake = mirel::WakeFd::create();
    if (!wake)
        return tl::make_unexpected(wake.error());
    return std::unique_ptr<ServiceWatch>(
        new ServiceWatch(timing, std::move(look), ended.release(), std::move(lost), std::move(*wake)));
}

ServiceWatch::ServiceWatch(
    mirel::WatchTiming timing, Look look, int endedFd, std::function<void()> lost, mirel::WakeFd wake)
    : timing_(timing)
    , look_(std::move(look))
    , ended_(endedFd)
    , lost_(std::move(lost))
    , wake_(std::move(wake))
    , thread_([this](std::stop_token stop) { run(stop); })
{
}

ServiceWatch::~ServiceWatch()
{
    thread_.request_stop();
    wake_.wake();
    if (thread_.joinable())
        thread_.join();
}

void ServiceWatch::run(std::stop_token stop)
{
    const int needed = stopped_looks_needed(timing_);
    const int nfds = ended_.get() >= 0 ? 2 : 1;
    int stopped = 0;
    while (!stop.stop_requested()) {
        pollfd watched[2] = {{wake_.fd(), POLLIN, 0}, {ended_.get(), POLLIN, 0}};
        int ready = ::poll(watched, static_cast<nfds_t>(nfds), static_cast<int>(timing_.interval.count()));
        if (ready < 0) {
            // An interrupted wait is no look: each look keeps its interval.
            if (errno == EINTR)
                continue;
            return; // nothing can be watched: never a reason to end a service
        }
        if (stop.stop_requested())
            return;
        bool ended = nfds == 2 && watched[1].revents != 0;
        auto state = ended ? mirel::ProcessState::Ended : look_();
        // A look that finds it running again starts the count afresh: a
        // service stopped for a moment and let go is kept.
        stopped = state == mirel::ProcessState::Stopped ? stopped + 1 : 0;
        if (state == mirel::ProcessState::Ended || stopped >= needed) {
            found_lost_ = true;
            if (lost_)
                lost_();
            return;
        }
    }
}

tl::expected<std::unique_ptr<ServiceWatch>, std::string> watch_service(
    const mirel::Process& child, mirel::WatchTiming timing, std::function<void()> lost)
{
    // Without a process descriptor its end is still seen, at the next look.
    auto ended = child.endNotifier();
    pid_t pid = child.pid();
    return ServiceWatch::start(
        timing, [pid] { return mirel::processState(pid); }, ended ? *ended : -1, std::move(lost));
}

} // namespace mirel_desktop_lib

#pragma once
// Watches the running mirel-llama while a request waits on it, and only
// then, so that a service that can no longer answer does not hold the
// request, and with it the one-request lock, for the request's whole hour.
// Only what is certain counts: a service that has ended, or one that stayed
// stopped (kill -STOP, a tracer) at every look through the silence. A live
// service is never judged by how busy it looks: a download may wait a
// minute on the model hub with nothing to say and no work to do, and a
// slow reply is the service waiting on its inference server, which it
// watches itself and ends when that one stops answering.

#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

#include <tl/expected.hpp>

#include "common/async/wake_fd.h"
#include "common/process/file_descriptor.h"
#include "common/process/process.h"
#include "common/process/process_state.h"
#include "common/time/watch_timing.h"

namespace mirel_desktop_lib {

// The timing in effect: a look every second and 6 seconds stopped, or the
// test hook's (MIREL_TEST_SERVICE_WATCH).
mirel::WatchTiming service_watch_timing();

class ServiceWatch {
public:
    // One look at the service.
    using Look = std::function<mirel::ProcessState()>;

    // Starts watching at once, on a thread of its own: `lost` runs once, on
    // that thread, as soon as `endedFd` (a process descriptor of the service
    // that the watch takes over and closes, or -1) shows its end, or when a
    // look every `timing.interval` found it ended, or stopped at every look
    // for `timing.silence`. Fails with the system's text.
    [[nodiscard]] static tl::expected<std::unique_ptr<ServiceWatch>, std::string> start(
        mirel::WatchTiming timing, Look look, int endedFd, std::function<void()> lost);

    // Stops and joins the watch's thread: `lost` does not run once this has
    // returned (a run that has begun is waited for).
    ~ServiceWatch();
    ServiceWatch(const ServiceWatch&) = delete;
    ServiceWatch& operator=(const ServiceWatch&) = delete;

    // True once `lost` has run: the service is to be ended.
    bool found_lost() const { return found_lost_.load(); }

private:
    ServiceWatch(mirel::WatchTiming timing, Look look, int endedFd, std::function<void()> lost, mirel::WakeFd wake);
    void run(std::stop_token stop);

    mirel::WatchTiming timing_;
    Look look_;
    mirel::FileDescriptor ended_;
    std::function<void()> lost_;
    mirel::WakeFd wake_;
    std::atomic<bool> found_lost_ = false;
    std::jthread thread_; // last: it starts once everything it uses is made
};

// The watch of the service `child`: its process descriptor and its state in /proc.
[[nodiscard]] tl::expected<std::unique_ptr<ServiceWatch>, std::string> watch_service(
    const mirel::Process& child, mirel::WatchTiming timing, std::function<void()> lost);

} // namespace mirel_desktop_lib

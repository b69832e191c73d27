/*
 * Watches the parent process from a background thread. The constructor records the parent's pid
 * and starts the thread. The thread checks at a fixed interval and ends the process once the
 * parent pid changes. stop(), also called by the destructor, requests the thread to stop and joins
 * it.
 */
#include "native/llama/ParentWatch.h"

#include <unistd.h>

namespace mirel::llama {

ParentWatch::ParentWatch(std::chrono::milliseconds interval)
    : parent_(::getppid())
    , interval_(interval)
    , thread_([this](std::stop_token stop) { run(stop); })
{
}

ParentWatch::~ParentWatch()
{
    stop();
}

void ParentWatch::stop()
{
    thread_.request_stop();
    if (thread_.joinable())
        thread_.join();
}

void ParentWatch::run(std::stop_token stop)
{
    auto next = std::chrono::steady_clock::now() + interval_;
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        // With a predicate that is never true, the wait ends at the deadline or on a stop request,
        // which the next line checks.
        if (wake_.wait_until(lock, stop, next, [] { return false; }))
            return;
        if (stop.stop_requested())
            return;
        if (::getppid() != parent_)
            ::_exit(0); // at once, without writing anything or cleaning up
        // Advancing from the previous deadline keeps the checks on a fixed cadence, without drift
        // from the time each check takes.
        next += interval_;
    }
}

} // namespace mirel::llama

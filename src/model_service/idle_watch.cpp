#include "src/model_service/idle_watch.h"

#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace mirel_desktop_lib {

namespace {

// True when model activity was recorded and lies the limit or more back.
bool idle_long_enough(const Runtime& runtime)
{
    auto last = runtime.last_activity();
    if (!last)
        return false;
    auto now = runtime.clock().now();
    auto idle = now > *last ? now - *last : mirel::Clock::Steady::duration::zero();
    return idle >= kIdleLimit;
}

} // namespace

bool idle_watch_tick(Runtime& runtime)
{
    // Looked at before the process is taken: a tick with nothing to stop
    // (every tick until the first chat, the one at start-up too) holds
    // nothing that a request beside it could find busy.
    if (!idle_long_enough(runtime))
        return false;
    // Never waits: a running request is activity, so a busy service is
    // left alone for this tick.
    auto slot = runtime.try_take_process();
    if (!slot)
        return false;
    // A request may have ended between the look and the lock.
    if (!idle_long_enough(runtime))
        return false;
    auto& process = slot->process();
    if (process) {
        ServiceProcess service = std::move(*process);
        process.reset();
        stop_service(std::move(service));
    }
    runtime.set_last_activity(std::nullopt);
    return true;
}

void watch_idle_helper(Runtime& runtime, std::stop_token stop)
{
    // A periodic timer on the monotonic clock: ticks keep their rhythm
    // however long one tick's kill and reap took.
    auto next = std::chrono::steady_clock::now();
    // Until the task runtime ends: its end joins this task.
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    while (!stop.stop_requested()) {
        (void)idle_watch_tick(runtime);
        next += kIdleTickPeriod;
        (void)never.wait_until(lock, stop, next, [] { return false; });
    }
}

} // namespace mirel_desktop_lib

#pragma once
// A main thread in real time for tests and benchmarks that listen to a
// real sound server: timers on the steady clock and work posted from other
// threads, run one at a time by whoever calls `runUntil`.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "native/notch/Scheduler.h"

namespace mirel::notch::testing {

class RealTimeLoop final : public Scheduler {
public:
    using Clock = std::chrono::steady_clock;

    void after(std::chrono::milliseconds delay, std::function<void()> work) override
    {
        {
            std::lock_guard hold(lock_);
            timers_.emplace(std::make_pair(Clock::now() + delay, next_++), std::move(work));
        }
        wake_.notify_all();
    }

    void post(std::function<void()> work)
    {
        {
            std::lock_guard hold(lock_);
            posted_.push_back(std::move(work));
        }
        wake_.notify_all();
    }

    // Runs due work until `done` holds or `limit` has passed; true when
    // `done` held.
    bool runUntil(const std::function<bool()>& done, Clock::duration limit)
    {
        const auto deadline = Clock::now() + limit;
        while (!done()) {
            std::function<void()> work;
            {
                std::unique_lock hold(lock_);
                for (;;) {
                    if (!posted_.empty()) {
                        work = std::move(posted_.front());
                        posted_.pop_front();
                        break;
                    }
                    auto now = Clock::now();
                    if (!timers_.empty() && timers_.begin()->first.first <= now) {
                        work = std::move(timers_.begin()->second);
                        timers_.erase(timers_.begin());
                        break;
                    }
                    if (now >= deadline)
                        return done();
                    auto until = timers_.empty() ? deadline : std::min(deadline, timers_.begin()->first.first);
                    wake_.wait_until(hold, until);
                }
            }
            work();
        }
        return true;
    }

private:
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> posted_;
    std::map<std::pair<Clock::time_point, std::uint64_t>, std::function<void()>> timers_;
    std::uint64_t next_ = 0;
};

} // namespace mirel::notch::testing

#pragma once
// Waits whose limit runs on an injectable Clock. A test clock moves only
// when the test moves it, so a wait never blocks for more than one short
// slice of real time before it looks at the clock again; with the system
// clock this costs a few wake-ups per second of waiting.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <stop_token>

#include "common/time/clock.h"

namespace mirel {

inline constexpr std::chrono::milliseconds kClockSlice{20};

// True once `deadline` has passed on `clock`.
inline bool deadlinePassed(const Clock& clock, Clock::Steady::time_point deadline)
{
    return clock.now() >= deadline;
}

// How long to block before looking at `clock` again: the time left until
// `deadline` (rounded up), at most `slice`; zero once it has passed.
inline std::chrono::milliseconds nextSlice(
    const Clock& clock, Clock::Steady::time_point deadline, std::chrono::milliseconds slice = kClockSlice)
{
    auto left = deadline - clock.now();
    if (left <= Clock::Steady::duration::zero())
        return std::chrono::milliseconds::zero();
    return std::min(std::chrono::ceil<std::chrono::milliseconds>(left), slice);
}

// Waits on `changed`, with `lock` held, until `done()`, a stop request or
// `deadline` on `clock`, whichever comes first; true when `done()`. A
// deadline of `time_point::max()` is no deadline.
template <typename Lock, typename Done>
bool waitOnClock(std::condition_variable_any& changed, Lock& lock, const Clock& clock,
    Clock::Steady::time_point deadline, const std::stop_token& stop, Done done)
{
    if (deadline == Clock::Steady::time_point::max())
        return changed.wait(lock, stop, done);
    for (;;) {
        if (changed.wait_until(lock, stop, Clock::Steady::now() + nextSlice(clock, deadline), done))
            return true;
        if (stop.stop_requested() || deadlinePassed(clock, deadline))
            return done();
    }
}

} // namespace mirel

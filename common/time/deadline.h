#pragma once
// Waits whose limit runs on an injectable Clock. A test clock moves only
// when the test moves it, so a wait never blocks for more than one short
// slice of real time before it looks at the clock again; with the system
// clock this costs a few wake-ups per second of waiting.

#include <algorithm>
#include <chrono>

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

} // namespace mirel

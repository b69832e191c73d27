#pragma once
// How often the widget is started again by itself after it has ended. A
// widget that crashes at start would otherwise start and crash for as long
// as the desktop runs; past the limit it waits for the next send instead.

#include <chrono>
#include <cstddef>
#include <deque>

namespace mirel_desktop_lib::notch {

class RestartLimit {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    static constexpr std::size_t kEnds = 10;
    static constexpr std::chrono::minutes kWithin{1};

    // Counts an end at `now`; false when it is the tenth (or a later one)
    // within a minute, so no restart follows it.
    bool allowsRestartAfterEnd(TimePoint now)
    {
        while (!ends_.empty() && now - ends_.front() >= kWithin)
            ends_.pop_front();
        ends_.push_back(now);
        if (ends_.size() > kEnds)
            ends_.pop_front(); // the tenth before this one still decides
        return ends_.size() < kEnds;
    }

private:
    std::deque<TimePoint> ends_;
};

} // namespace mirel_desktop_lib::notch

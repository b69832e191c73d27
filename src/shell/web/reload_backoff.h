#pragma once
// When a page whose renderer ended unexpectedly is loaded again. The first
// time at once; a page that keeps ending (each new one soon after its load)
// waits longer each time, 1 s, then doubling up to 30 s, so a renderer that
// cannot live does not cost a reload after reload. A page that has lived for
// a minute since its load starts afresh. Pure: the caller gives the times.

#include <chrono>
#include <optional>

namespace mirel_desktop_lib::shell::web {

class ReloadBackoff {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    static constexpr std::chrono::milliseconds kFirstWait{1000};
    static constexpr std::chrono::milliseconds kLongestWait{30'000};
    static constexpr std::chrono::milliseconds kHealthyLife{60'000};

    struct Reload {
        std::chrono::milliseconds wait{0};
        // The first end of a run of ends: worth a line for whoever watches.
        bool firstEnd = false;
        // The first reload that waits: the page keeps ending.
        bool startsWaiting = false;
    };

    // The page's renderer ended at `now`; the page is loaded again after
    // `wait` (and the caller reports that load with `loading`).
    Reload ended(TimePoint now);
    // The page starts loading at `now`.
    void loading(TimePoint now);

private:
    std::optional<TimePoint> lastLoad_;
    int endsInARow_ = 0;
};

} // namespace mirel_desktop_lib::shell::web

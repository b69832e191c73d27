#pragma once
// When the widget is started again by itself after it has ended. The widget
// is the user's only window (the status icon lives in it), so it always
// comes back; a widget that keeps ending (a crash at start, a loop of kills)
// comes back at once nine times, and from the tenth end within a minute on
// only after a pause, so that it does not cost a start after start. It is
// at once again after a minute without an end. Pure: the caller gives the
// times and waits.

#include <chrono>
#include <cstddef>
#include <deque>

namespace mirel_desktop_lib::notch {

class RestartBackoff {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    static constexpr std::size_t kEnds = 10;
    static constexpr std::chrono::minutes kWithin{1};
    static constexpr std::chrono::milliseconds kSlowWait{30'000};

    struct Restart {
        std::chrono::milliseconds wait{0};
        // The end that made it wait: worth one line for whoever watches.
        bool slowsDown = false;
    };

    // Counts an end at `now` and says when the next widget starts; `slowWait`
    // is the pause of a widget that keeps ending (tests shorten it).
    Restart after_end(TimePoint now, std::chrono::milliseconds slowWait = kSlowWait)
    {
        while (!ends_.empty() && now - ends_.front() >= kWithin)
            ends_.pop_front();
        if (ends_.empty())
            slow_ = false; // a minute without an end
        ends_.push_back(now);
        if (ends_.size() > kEnds)
            ends_.pop_front();
        Restart restart;
        if (!slow_ && ends_.size() >= kEnds) {
            slow_ = true;
            restart.slowsDown = true;
        }
        if (slow_)
            restart.wait = slowWait;
        return restart;
    }

private:
    std::deque<TimePoint> ends_;
    bool slow_ = false;
};

} // namespace mirel_desktop_lib::notch

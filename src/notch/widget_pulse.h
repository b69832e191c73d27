#pragma once
// Whether a running widget still answers. It asks for the screen permission
// every two seconds, so a widget that has been heard asking and then says
// nothing at all for the silence limit is stopped (SIGSTOP), its GUI thread
// is stuck, or the machine is too busy to run it; the watch tells which
// (silence_judge.h) and replaces a stuck one, which will never read the
// lines backing up in its pipe. A widget never heard asking (one still
// starting, or a program that never asks) is never judged by its silence.
// A widget that is only busy (a huge reply laid out on its GUI thread)
// misses a request or two, far less than the limit.
//
// A widget also says when it holds the desktop's keyboard (the X server
// keeps every key typed from the double tap's second press on, for the
// widget to take or let go within half a second): one that has not said it
// let go a second after it said it holds is replaced at once, stopped,
// stuck or starved alike, asking or not, since everyone's typing waits on
// it meanwhile. Its end lets the X server go on with the keys, which reach
// the window that has the focus: none is lost.

#include <algorithm>
#include <atomic>
#include <climits>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "common/time/clock.h"

namespace mirel_desktop_lib::notch {

inline constexpr std::chrono::milliseconds kWidgetSilenceLimit{8000};
inline constexpr std::chrono::milliseconds kWidgetHoldLimit{1000};

class WidgetPulse {
public:
    using TimePoint = mirel::Clock::Steady::time_point;

    // `sooner` is called on the reader's thread when the widget may be
    // judged sooner than before: it is first heard asking (from then on its
    // silence is judged), or it holds the keyboard.
    WidgetPulse(const mirel::Clock& clock, std::chrono::milliseconds silenceLimit,
        std::function<void()> sooner = {}, std::chrono::milliseconds holdLimit = kWidgetHoldLimit)
        : clock_(clock)
        , silenceLimit_(silenceLimit)
        , holdLimit_(holdLimit)
        , sooner_(std::move(sooner))
        , lastLine_(clock_count_now())
    {
    }

    // A line from the widget; `permissionRequest` for its two-second request
    // of the screen permission.
    void heard(bool permissionRequest)
    {
        lastLine_.store(clock_count_now());
        if (permissionRequest && !heardAsking_.exchange(true) && sooner_)
            sooner_();
    }

    // The widget holds the desktop's keyboard (true) or let it go (false).
    void holds(bool held)
    {
        heldSince_.store(held ? clock_count_now() : kNotHeld);
        if (held && sooner_)
            sooner_();
    }

    // Heard asking, then silent for the limit; or holding the keyboard for
    // longer than the hold's limit.
    bool silent() const
    {
        auto at = silent_at();
        return at && clock_.now() >= *at;
    }
    // Holding the keyboard for longer than the hold's limit.
    bool held_too_long() const
    {
        auto at = held_too_long_at();
        return at && clock_.now() >= *at;
    }

    // When it is silent unless a line comes first (or held too long unless
    // it lets go first); none while it has not been heard asking and holds
    // nothing.
    std::optional<TimePoint> silent_at() const
    {
        std::optional<TimePoint> at = held_too_long_at();
        auto quiet = quiet_at();
        if (!quiet)
            return at;
        return at ? std::min(*at, *quiet) : quiet;
    }
    // When its silence reaches the limit unless a line comes first; none
    // while it has not been heard asking.
    std::optional<TimePoint> quiet_at() const
    {
        if (!heardAsking_.load())
            return std::nullopt;
        return TimePoint(mirel::Clock::Steady::duration(lastLine_.load())) + silenceLimit_;
    }
    // When it has held the keyboard too long unless it lets go first; none
    // while it holds nothing.
    std::optional<TimePoint> held_too_long_at() const
    {
        const std::int64_t since = heldSince_.load();
        if (since == kNotHeld)
            return std::nullopt;
        return TimePoint(mirel::Clock::Steady::duration(since)) + holdLimit_;
    }

private:
    static constexpr std::int64_t kNotHeld = INT64_MIN;

    std::int64_t clock_count_now() const { return clock_.now().time_since_epoch().count(); }

    const mirel::Clock& clock_;
    const std::chrono::milliseconds silenceLimit_;
    const std::chrono::milliseconds holdLimit_;
    const std::function<void()> sooner_;
    std::atomic<std::int64_t> lastLine_;
    std::atomic<bool> heardAsking_{false};
    std::atomic<std::int64_t> heldSince_{kNotHeld};
};

} // namespace mirel_desktop_lib::notch

#pragma once
// Whether a running widget still answers. Its tick asks for the screen
// permission every two seconds, so a widget that has been heard ticking and
// then says nothing at all for the silence limit is stopped (SIGSTOP) or
// its GUI thread is stuck: it will never read the lines backing up in its
// pipe, and is replaced. A widget never heard ticking (one still starting,
// or a program without the tick) is never judged by its silence. A widget
// that is only busy (a huge reply laid out on its GUI thread) misses a tick
// or two, far less than the limit.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "common/time/clock.h"

namespace mirel_desktop_lib::notch {

inline constexpr std::chrono::milliseconds kWidgetSilenceLimit{8000};

class WidgetPulse {
public:
    // `firstTick` is called once, on the reader's thread, when the widget is
    // first heard ticking: from then on its silence is judged.
    WidgetPulse(const mirel::Clock& clock, std::chrono::milliseconds silenceLimit,
        std::function<void()> firstTick = {})
        : clock_(clock)
        , silenceLimit_(silenceLimit)
        , firstTick_(std::move(firstTick))
        , lastLine_(ticks_now())
    {
    }

    // A line from the widget; `tick` for the line its tick writes.
    void heard(bool tick)
    {
        lastLine_.store(ticks_now());
        if (tick && !ticking_.exchange(true) && firstTick_)
            firstTick_();
    }

    // Heard ticking, then silent for the limit.
    bool silent() const
    {
        auto at = silent_at();
        return at && clock_.now() >= *at;
    }

    // When it is silent unless a line comes first; none while it has not
    // been heard ticking.
    std::optional<mirel::Clock::Steady::time_point> silent_at() const
    {
        if (!ticking_.load())
            return std::nullopt;
        return mirel::Clock::Steady::time_point(mirel::Clock::Steady::duration(lastLine_.load())) + silenceLimit_;
    }

private:
    std::int64_t ticks_now() const { return clock_.now().time_since_epoch().count(); }

    const mirel::Clock& clock_;
    const std::chrono::milliseconds silenceLimit_;
    const std::function<void()> firstTick_;
    std::atomic<std::int64_t> lastLine_;
    std::atomic<bool> ticking_{false};
};

} // namespace mirel_desktop_lib::notch

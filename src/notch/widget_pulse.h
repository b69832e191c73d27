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

#include "common/time/clock.h"

namespace mirel_desktop_lib::notch {

inline constexpr std::chrono::milliseconds kWidgetSilenceLimit{8000};

class WidgetPulse {
public:
    WidgetPulse(const mirel::Clock& clock, std::chrono::milliseconds silenceLimit)
        : clock_(clock)
        , silenceLimit_(silenceLimit)
        , lastLine_(ticksNow())
    {
    }

    // A line from the widget; `tick` for the line its tick writes.
    void heard(bool tick)
    {
        lastLine_.store(ticksNow());
        if (tick)
            ticking_.store(true);
    }

    // Heard ticking, then silent for the limit.
    bool silent() const
    {
        if (!ticking_.load())
            return false;
        auto quiet = mirel::Clock::Steady::duration(ticksNow() - lastLine_.load());
        return quiet >= silenceLimit_;
    }

private:
    std::int64_t ticksNow() const { return clock_.now().time_since_epoch().count(); }

    const mirel::Clock& clock_;
    const std::chrono::milliseconds silenceLimit_;
    std::atomic<std::int64_t> lastLine_;
    std::atomic<bool> ticking_{false};
};

} // namespace mirel_desktop_lib::notch

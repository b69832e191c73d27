#pragma once
// How long the channel waits for a widget, the clock it reads, and how it
// reads the widget's process. The program takes the defaults (the restart
// pause may be shortened by a test hook); tests shorten them, or hand a
// clock they move, where they build the channel. Fixed for the channel's
// life: its widget's reader and its watch read them without a lock.

#include <chrono>

#include "common/time/clock.h"
#include "src/notch/restart_backoff.h"
#include "src/notch/silence_judge.h"
#include "src/notch/widget_pulse.h"

namespace mirel_desktop_lib::notch {

// A widget that has not taken one line off its pipe in this time is hung: a
// live one reads every line at once.
inline constexpr std::chrono::milliseconds kNotchWriteDeadline{5000};

struct NotchTimings {
    std::chrono::milliseconds writeDeadline = kNotchWriteDeadline;
    // The pause before a widget that keeps ending comes back.
    std::chrono::milliseconds slowRestartWait = RestartBackoff::kSlowWait;
    // How long a widget heard asking for the screen permission may then be
    // silent.
    std::chrono::milliseconds silenceLimit = kWidgetSilenceLimit;
    // How long a widget may hold the desktop's keyboard.
    std::chrono::milliseconds holdLimit = kWidgetHoldLimit;
    // How long a silent widget that the machine keeps waiting may stay
    // silent, and how the watch reads how it gets on (silence_judge.h).
    std::chrono::milliseconds longestStarvedSilence = kLongestStarvedSilence;
    ProgressReader readProgress = mirel::processProgress;
    // Times the write deadline, the back-off, the pause, the silence and the
    // hold.
    // Outlives the channel.
    const mirel::Clock* clock = &mirel::SystemClock::shared();
};

} // namespace mirel_desktop_lib::notch

#pragma once
// Whether a widget that has said nothing for the silence limit is stuck, or
// only kept waiting by a machine too busy to run it (every core taken, or
// memory so short that its pages come back from the disk). A stuck one is
// replaced at the limit, as ever; a starved one is not: a new widget would
// start on the same starved machine, and whatever the user had typed into
// the field would go with the old one.
//
// The kernel tells them apart without asking the widget: the watch reads
// how its GUI thread (the main thread) gets on a quarter of the limit
// before it (2 of the 8 seconds) and again at the limit. Stopped, it is
// stuck. It is starved when meanwhile it waited, runnable, for a processor
// for a quarter of that time or more, or it is runnable now and got less
// than half a processor, or it waited for the disk (a major page fault, or
// an uninterruptible wait now). Otherwise it is stuck: asleep while
// nothing it waits for is the machine's (a deadlock, a call that never
// returns), or running freely (a loop). Where the kernel tells nothing
// (its scheduler statistics are off), the silence alone decides, as ever.
//
// A starved widget is looked at again each quarter of the limit, the same
// way, for as long as it says nothing, and replaced all the same once it
// has been silent for the longest silence (a minute): a widget looping on
// a busy machine looks starved too.

#include <chrono>
#include <functional>
#include <optional>
#include <sys/types.h>

#include "common/process/process_state.h"
#include "common/time/clock.h"

namespace mirel_desktop_lib::notch {

inline constexpr std::chrono::milliseconds kLongestStarvedSilence{60'000};

using ProgressReader = std::function<std::optional<mirel::ProcessProgress>(pid_t)>;

class SilenceJudge {
public:
    using TimePoint = mirel::Clock::Steady::time_point;

    enum class Verdict {
        Wait, // not yet: a reading to compare with has been taken
        Stuck,
        Starved,
        StarvedTooLong, // starved, and silent for the longest silence
    };
    struct Look {
        Verdict verdict = Verdict::Wait;
        // The first time this widget is found starved: worth a line (once:
        // a machine busy for minutes would make one every few seconds).
        bool firstStarved = false;
    };

    // For the widget `pid`, whose silence counts once it has lasted
    // `silenceLimit`, and which is replaced however it is starved once it
    // has lasted `longestSilence`.
    SilenceJudge(pid_t pid, ProgressReader read, std::chrono::milliseconds silenceLimit,
        std::chrono::milliseconds longestSilence);

    // When the watch looks next at the silence that reaches the limit at
    // `limitAt`: the reading before it, the limit, then each quarter of
    // the limit while it is starved.
    [[nodiscard]] TimePoint next_look(TimePoint limitAt) const;

    // The look at `now`, the widget's silence reaching the limit at `limitAt`.
    Look look(TimePoint limitAt, TimePoint now);

private:
    struct Reading {
        TimePoint at;
        TimePoint limitAt; // of the silence it was taken for
        mirel::ProcessProgress progress;
    };

    std::chrono::milliseconds window() const { return silenceLimit_ / 4; }

    const pid_t pid_;
    const ProgressReader read_;
    const std::chrono::milliseconds silenceLimit_;
    const std::chrono::milliseconds longestSilence_;
    std::optional<Reading> last_;
    bool toldStarved_ = false;
};

// Whether the thread read `before` and then `now`, `between` apart, waited
// for the machine rather than for itself (see above).
[[nodiscard]] bool waited_for_the_machine(
    const mirel::ProcessProgress& before, const mirel::ProcessProgress& now, std::chrono::nanoseconds between);

} // namespace mirel_desktop_lib::notch

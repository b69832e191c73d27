#pragma once
// Whether the page still answers, from the watch's ticks and the page's
// answers. While something waits on the page the watch ticks every interval:
// at a tick it asks the page a question unless one is still out, and a
// question left unanswered for the silence limit means the page has stopped
// answering (its renderer stopped, or its script in an endless loop). A
// live page answers at once even while it awaits a slow reply, since its
// waits leave its event loop free. The silence is counted in ticks as well
// as in time: when our own loop stalls, the answer waits behind the stall
// while the time runs, and the ticks that follow let it in first. Pure: the
// caller gives the times.

#include <chrono>
#include <cstdint>
#include <optional>

#include "common/time/watch_timing.h"

namespace mirel_desktop_lib::shell::web {

class PageSilence {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit PageSilence(mirel::WatchTiming timing);

    struct Step {
        enum class Kind { Wait, Ask, Silent };
        Kind kind = Kind::Wait;
        // With Ask: the question's number, which the page's answer carries.
        std::uint64_t question = 0;
    };

    // The watch's tick at `now`. Silent is said once; the question is then
    // dropped, as by `restart`.
    Step tick(TimePoint now);
    // The page answered question `question`; an answer to an earlier one
    // (a page since replaced) counts for nothing.
    void answered(std::uint64_t question);
    // Nothing asked so far counts: the watch starts, or the page's renderer
    // is another one.
    void restart();

private:
    mirel::WatchTiming timing_;
    std::uint64_t asked_ = 0; // questions asked, the last one's number
    std::optional<TimePoint> askedAt_; // while the last question is out
    std::int64_t ticksSince_ = 0; // ticks since it was asked
};

} // namespace mirel_desktop_lib::shell::web

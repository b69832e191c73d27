#include "src/notch/silence_judge.h"

#include <algorithm>
#include <utility>

namespace mirel_desktop_lib::notch {

namespace {

bool stopped_or_ended(char state)
{
    return state == 'T' || state == 't' || state == 'Z' || state == 'X' || state == 'x';
}

// A counter's growth; none should the kernel's count go back.
std::chrono::nanoseconds growth(std::chrono::nanoseconds before, std::chrono::nanoseconds now)
{
    return std::max(now - before, std::chrono::nanoseconds::zero());
}

} // namespace

bool waited_for_the_machine(
    const mirel::ProcessProgress& before, const mirel::ProcessProgress& now, std::chrono::nanoseconds between)
{
    if (stopped_or_ended(now.state))
        return false;
    if (now.state == 'D' || now.majorFaults > before.majorFaults)
        return true;
    // A thread that has waited in a processor's queue since before the
    // first reading adds that wait only once it runs: so one runnable now
    // that got little counts too.
    const auto waited = growth(before.waitedForProcessor, now.waitedForProcessor);
    const auto ran = growth(before.onProcessor, now.onProcessor);
    return waited * 4 >= between || (now.state == 'R' && ran * 2 < between);
}

SilenceJudge::SilenceJudge(pid_t pid, ProgressReader read, std::chrono::milliseconds silenceLimit,
    std::chrono::milliseconds longestSilence)
    : pid_(pid)
    , read_(std::move(read))
    , silenceLimit_(silenceLimit)
    , longestSilence_(std::max(longestSilence, silenceLimit))
{
}

SilenceJudge::TimePoint SilenceJudge::next_look(TimePoint limitAt) const
{
    if (!last_ || last_->limitAt != limitAt)
        return limitAt - window();
    if (last_->at < limitAt)
        return limitAt;
    return std::min(last_->at + window(), limitAt - silenceLimit_ + longestSilence_);
}

SilenceJudge::Look SilenceJudge::look(TimePoint limitAt, TimePoint now)
{
    std::optional<Reading> before = last_ && last_->limitAt == limitAt ? last_ : std::nullopt;
    auto progress = read_ ? read_(pid_) : std::nullopt;
    last_.reset();
    if (progress)
        last_ = Reading{now, limitAt, *progress};
    if (now < limitAt)
        return {};
    if (!progress || stopped_or_ended(progress->state))
        return {Verdict::Stuck};
    // Nothing read before the limit (the watch came late): this reading is
    // the one the next look compares with.
    if (!before)
        return {};
    if (!waited_for_the_machine(before->progress, *progress, now - before->at))
        return {Verdict::Stuck};
    if (now - (limitAt - silenceLimit_) >= longestSilence_)
        return {Verdict::StarvedTooLong};
    return {Verdict::Starved, !std::exchange(toldStarved_, true)};
}

} // namespace mirel_desktop_lib::notch

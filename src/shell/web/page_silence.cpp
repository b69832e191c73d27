#include "src/shell/web/page_silence.h"

#include <algorithm>

namespace mirel_desktop_lib::shell::web {

PageSilence::PageSilence(mirel::WatchTiming timing) : timing_(timing) {}

PageSilence::Step PageSilence::tick(TimePoint now)
{
    if (!askedAt_) {
        askedAt_ = now;
        ticksSince_ = 0;
        return {Step::Kind::Ask, ++asked_};
    }
    ++ticksSince_;
    // At least two ticks: one stall of our loop is one tick, however long.
    const std::int64_t ticks = std::max<std::int64_t>(2, timing_.silence / timing_.interval);
    if (now - *askedAt_ < timing_.silence || ticksSince_ < ticks)
        return {};
    askedAt_.reset();
    return {Step::Kind::Silent, 0};
}

void PageSilence::answered(std::uint64_t question)
{
    if (question == asked_)
        askedAt_.reset();
}

void PageSilence::restart()
{
    askedAt_.reset();
    // A late answer to the dropped question must not settle the next one.
    ++asked_;
}

} // namespace mirel_desktop_lib::shell::web

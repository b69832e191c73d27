// When a crashed page loads again, as a table of ends in virtual time.

#include <gtest/gtest.h>

#include "src/shell/web/reload_backoff.h"

namespace mirel_desktop_lib::shell::web {
namespace {

using namespace std::chrono_literals;

TEST(ReloadBackoff, AtOnceFirstThenLongerUpToHalfAMinuteAndAfreshAfterAHealthyMinute)
{
    struct Step {
        std::chrono::milliseconds at; // when the page ends, since the first load
        std::chrono::milliseconds wait;
        bool firstEnd;
        bool startsWaiting;
    };
    // Each reload happens `wait` after its end; the page ends again soon.
    const std::vector<Step> steps = {
        {100ms, 0ms, true, false},
        {200ms, 1s, false, true},
        {1300ms, 2s, false, false},
        {3400ms, 4s, false, false},
        {7500ms, 8s, false, false},
        {15600ms, 16s, false, false},
        {31700ms, 30s, false, false},
        {61800ms, 30s, false, false},
        // Loaded at 91.8 s and alive for a minute: the next end starts afresh.
        {151800ms, 0ms, true, false},
        {151900ms, 1s, false, true},
    };
    ReloadBackoff backoff;
    const auto start = std::chrono::steady_clock::time_point{} + 1h;
    backoff.loading(start);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.at.count());
        auto reload = backoff.ended(start + step.at);
        EXPECT_EQ(reload.wait, step.wait);
        EXPECT_EQ(reload.firstEnd, step.firstEnd);
        EXPECT_EQ(reload.startsWaiting, step.startsWaiting);
        backoff.loading(start + step.at + reload.wait);
    }
}

} // namespace
} // namespace mirel_desktop_lib::shell::web

/*
 * Checks that "250,3000" reads as two millisecond counts, and that empty, one-sided, zero,
 * negative, extra, spaced, non-numeric and overflowing inputs are refused.
 */
#include <gtest/gtest.h>

#include "common/time/watch_timing.h"

namespace mirel {
namespace {

using namespace std::chrono_literals;

TEST(WatchTiming, ReadsTwoPositiveMillisecondCountsAndNothingElse)
{
    auto timing = parseWatchTiming("250,3000");
    ASSERT_TRUE(timing);
    EXPECT_EQ(timing->interval, 250ms);
    EXPECT_EQ(timing->silence, 3000ms);
    for (const char* bad : {"", "250", "250,", ",3000", "0,3000", "250,-1", "250,3000,1", "250, 3000", "x,3000",
             "99999999999,1"})
        EXPECT_FALSE(parseWatchTiming(bad)) << bad;
}

} // namespace
} // namespace mirel

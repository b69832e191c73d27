#include "common/time/watch_timing.h"

#include <gtest/gtest.h>

namespace mirel {
namespace {

using std::chrono::milliseconds;

TEST(WatchTiming, ReadsTwoWholeNumbersAboveZero)
{
    auto timing = parseWatchTiming("50,2000");
    ASSERT_TRUE(timing);
    EXPECT_EQ(timing->interval, milliseconds(50));
    EXPECT_EQ(timing->silence, milliseconds(2000));
    EXPECT_EQ(WatchTiming{}.interval, milliseconds(1000));
    EXPECT_EQ(WatchTiming{}.silence, milliseconds(6000));

    for (const char* text : {"", ",", "50", "50,", ",2000", "0,2000", "50,0", "-1,2000", "50,-2000", " 50,2000",
             "50,2000 ", "50,2000,1", "5x,2000", "50;2000", "99999999999,1", "1.5,2"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseWatchTiming(text));
    }
}

} // namespace
} // namespace mirel

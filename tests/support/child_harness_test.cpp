// The harness every whole-program test reads its program through: a line
// that comes just as a wait for one times out is read by the next wait, and
// only the end of the pipe ends the stream.

#include <gtest/gtest.h>

#include "tests/support/child_harness.h"

namespace mirel::testing {
namespace {

using namespace std::chrono_literals;

TEST(ChildHarness, ALineThatComesAsAWaitTimesOutIsReadNextTimeAndOnlyThePipesEndEndsIt)
{
    // Lines a little apart, read with waits about as long: many of them come
    // at the moment a wait gives up.
    constexpr int kLines = 300;
    ChildHarness child({.executable = "/bin/sh",
        .arguments = {"-c", "i=0; while [ $i -lt " + std::to_string(kLines) + " ]; do echo $i; sleep 0.001; i=$((i+1)); done"}});
    ASSERT_TRUE(child.started());
    int next = 0;
    auto take = [&](std::chrono::milliseconds wait) {
        auto line = child.readLine(wait);
        if (line) {
            EXPECT_EQ(*line, std::to_string(next));
            ++next;
        }
        return line.has_value();
    };
    while (!child.waitExit(0ms))
        (void)take(1ms);
    // Whatever is left is in the pipe now; then its end.
    while (take(5s)) {
    }
    EXPECT_EQ(next, kLines);
    EXPECT_TRUE(child.noMoreLines(0ms));
}

} // namespace
} // namespace mirel::testing

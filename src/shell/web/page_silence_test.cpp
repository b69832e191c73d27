// The page watch's verdicts, as ticks and answers in virtual time.

#include <gtest/gtest.h>

#include "src/shell/web/page_silence.h"

namespace mirel_desktop_lib::shell::web {
namespace {

using namespace std::chrono_literals;
using Kind = PageSilence::Step::Kind;

const auto kStart = std::chrono::steady_clock::time_point{} + 1h;
constexpr mirel::WatchTiming kTiming{1000ms, 10000ms};

TEST(PageSilence, APageThatAnswersIsAskedAgainAtTheNextTick)
{
    PageSilence silence(kTiming);
    for (int i = 0; i < 50; ++i) {
        auto step = silence.tick(kStart + i * 1s);
        ASSERT_EQ(step.kind, Kind::Ask) << i;
        silence.answered(step.question);
    }
}

TEST(PageSilence, AQuestionUnansweredForTheSilenceLimitIsSaidOnceAndTheNextTickAsksAgain)
{
    PageSilence silence(kTiming);
    auto asked = silence.tick(kStart);
    ASSERT_EQ(asked.kind, Kind::Ask);
    for (int i = 1; i < 10; ++i)
        EXPECT_EQ(silence.tick(kStart + i * 1s).kind, Kind::Wait) << i;
    EXPECT_EQ(silence.tick(kStart + 10s).kind, Kind::Silent);
    auto again = silence.tick(kStart + 11s);
    EXPECT_EQ(again.kind, Kind::Ask);
    EXPECT_NE(again.question, asked.question);
}

// Our own loop stalled for 30 s: its first tick after the stall finds the
// question older than the limit, but the page's answer still waits behind
// it and is let in before enough ticks have passed.
TEST(PageSilence, AStallOfOurOwnLoopIsOneTickNotASilence)
{
    PageSilence silence(kTiming);
    auto asked = silence.tick(kStart);
    EXPECT_EQ(silence.tick(kStart + 30s).kind, Kind::Wait);
    silence.answered(asked.question);
    EXPECT_EQ(silence.tick(kStart + 31s).kind, Kind::Ask);

    // Without an answer, the ticks after the stall count up to the limit's
    // number of ticks.
    for (int i = 1; i < 10; ++i)
        EXPECT_EQ(silence.tick(kStart + 60s + i * 1s).kind, Kind::Wait) << i;
    EXPECT_EQ(silence.tick(kStart + 70s).kind, Kind::Silent);
}

TEST(PageSilence, AnAnswerToAQuestionDroppedByARestartSettlesNothing)
{
    PageSilence silence(kTiming);
    auto old = silence.tick(kStart);
    silence.restart();
    auto asked = silence.tick(kStart + 1s);
    ASSERT_EQ(asked.kind, Kind::Ask);
    silence.answered(old.question);
    for (int i = 2; i < 11; ++i)
        EXPECT_EQ(silence.tick(kStart + i * 1s).kind, Kind::Wait) << i;
    EXPECT_EQ(silence.tick(kStart + 11s).kind, Kind::Silent);
}

TEST(PageSilence, ASilenceShorterThanTwoTicksStillWaitsTwoTicks)
{
    PageSilence silence({1000ms, 500ms});
    ASSERT_EQ(silence.tick(kStart).kind, Kind::Ask);
    EXPECT_EQ(silence.tick(kStart + 1s).kind, Kind::Wait);
    EXPECT_EQ(silence.tick(kStart + 2s).kind, Kind::Silent);
}

} // namespace
} // namespace mirel_desktop_lib::shell::web

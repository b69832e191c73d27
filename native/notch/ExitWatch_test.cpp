/*
 * Checks three things: an unanswered request forces the exit after the grace, repeated requests
 * ask the GUI thread to quit only once, and a watch that finishes in time or is never asked forces
 * nothing.
 */
#include "native/notch/ExitWatch.h"

#include <atomic>
#include <future>

#include <gtest/gtest.h>

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;

struct Watched {
    std::atomic<int> quitRequests{0};
    std::promise<void> forced;
    std::atomic<bool> forcedOnce{false};

    ExitWatchOptions options(std::chrono::milliseconds grace)
    {
        return {.grace = grace,
            .requestQuit = [this] { ++quitRequests; },
            .forceExit = [this] {
                // forcedOnce guards the promise, which can be set only once.
                if (!forcedOnce.exchange(true))
                    forced.set_value();
            }};
    }
};

TEST(ExitWatch, AGuiThreadThatDoesNotQuitInTimeIsEndedAfterTheGrace)
{
    Watched w;
    auto ended = w.forced.get_future();
    ExitWatch watch(w.options(20ms));
    watch.exitRequested();
    watch.exitRequested();
    // The 60 s wait only bounds a hang; the 20 ms grace ends it far sooner.
    EXPECT_EQ(ended.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(w.quitRequests, 1);
}

TEST(ExitWatch, AProgramThatFinishesInTimeIsLeftAlone)
{
    Watched w;
    {
        ExitWatch watch(w.options(10s));
        watch.exitRequested();
        watch.finished();
    }
    {
        // Never asked to end: nothing happens however long it runs.
        ExitWatch watch(w.options(1ms));
    }
    EXPECT_EQ(w.quitRequests, 1);
    EXPECT_FALSE(w.forcedOnce);
}

} // namespace
} // namespace mirel::notch

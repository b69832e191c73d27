// The samples between the capture thread and the listen loop: the loop's
// wait is called once, as soon as enough is buffered, from whichever side
// gets there first; and a loop that takes and waits again, turn after turn,
// misses nothing a capture thread appends meanwhile.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "native/notch/voice/listen/VoiceSamples.h"

namespace mirel::notch {
namespace {

TEST(VoiceSamples, AWaitIsCalledOnceWhenEnoughIsBufferedAndNotBefore)
{
    VoiceSamples samples;
    int called = 0;
    samples.append(std::vector<float>(100, 0.1f));
    samples.whenHolding(300, [&] { ++called; });
    samples.append(std::vector<float>(150, 0.1f));
    EXPECT_EQ(called, 0) << "250 of 300";
    samples.append(std::vector<float>(50, 0.1f));
    EXPECT_EQ(called, 1);
    samples.append(std::vector<float>(500, 0.1f));
    EXPECT_EQ(called, 1) << "called once";
    EXPECT_EQ(samples.appended(), 800u);

    // Already there: called at once, from the caller.
    samples.whenHolding(800, [&] { ++called; });
    EXPECT_EQ(called, 2);
    EXPECT_EQ(samples.take().size(), 800u);

    // A later wait replaces the earlier; a cancelled one is never called.
    int earlier = 0;
    int later = 0;
    samples.whenHolding(10, [&] { ++earlier; });
    samples.whenHolding(20, [&] { ++later; });
    samples.append(std::vector<float>(15, 0.1f));
    EXPECT_EQ(earlier + later, 0);
    samples.append(std::vector<float>(5, 0.1f));
    EXPECT_EQ(earlier, 0);
    EXPECT_EQ(later, 1);
    samples.whenHolding(100, [&] { ++later; });
    samples.cancelWait();
    samples.append(std::vector<float>(200, 0.1f));
    EXPECT_EQ(later, 1);
}

TEST(VoiceSamples, AppendedCountsWhatTheBoundThrewAway)
{
    VoiceSamples samples;
    samples.append(std::vector<float>(VoiceSamples::kBound, 0.1f));
    samples.append(std::vector<float>(10, 0.2f));
    EXPECT_EQ(samples.appended(), VoiceSamples::kBound + 10);
    auto kept = samples.take();
    ASSERT_EQ(kept.size(), VoiceSamples::kBound);
    EXPECT_EQ(kept.back(), 0.2f) << "the oldest went";
}

// The loop's turn as the listener runs it: take what is there, then wait for
// the next whole chunk; only the capture thread's append wakes it, so a wake
// lost between a take and the next wait would leave it asleep.
TEST(VoiceSamples, ALoopThatWaitsAfterEachTakeIsWokenForEveryChunk)
{
    constexpr std::size_t kChunk = 4096;
    constexpr std::size_t kPiece = 997; // odd sizes: chunks straddle appends
    constexpr std::size_t kTotal = kPiece * kChunk; // whole chunks in all
    VoiceSamples samples;
    std::atomic<std::size_t> taken = 0;
    std::thread capture([&] {
        for (std::size_t sent = 0; sent < kTotal; sent += kPiece) {
            // Kept well under the bound, so that every sample must arrive.
            while (sent - taken.load() > VoiceSamples::kBound / 2)
                std::this_thread::yield();
            samples.append(std::vector<float>(kPiece, 0.1f));
        }
    });
    std::mutex lock;
    std::condition_variable woken;
    bool wake = false;
    bool lost = false;
    while (taken < kTotal) {
        taken += samples.take().size();
        if (taken == kTotal)
            break;
        {
            std::lock_guard hold(lock);
            wake = false;
        }
        samples.whenHolding(kChunk - taken % kChunk, [&] {
            std::lock_guard hold(lock);
            wake = true;
            woken.notify_all();
        });
        std::unique_lock hold(lock);
        // Generous: a busy machine may hold the capture thread back a while.
        if (!woken.wait_for(hold, std::chrono::seconds(60), [&] { return wake; })) {
            lost = true;
            break;
        }
    }
    capture.join();
    EXPECT_FALSE(lost) << "asleep with " << taken.load() << " of " << kTotal << " taken";
    EXPECT_EQ(taken.load() + samples.take().size(), kTotal);
}

} // namespace
} // namespace mirel::notch

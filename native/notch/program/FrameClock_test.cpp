// The program's frame clock on Qt's event loop: it runs while its frames
// are needed or asked for, at the pace of its slowest listener when only
// that one is left, and rests after.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "native/notch/program/FrameClock.h"
#include "native/notch/testing/QtEventsUntil.h"
#include "native/notch/view/FrameListeners.h"

namespace mirel::notch {
namespace {

using testing::runUntil;

TEST(FrameClock, RunsWhileFramesAreNeededOrAskedForAndRestsAfter)
{
    int argc = 1;
    char name[] = "frame_clock_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    FrameClock clock;
    FrameListeners listeners([&clock] { clock.wake(); });
    int frames = 0;
    int needFor = 0; // frames still needed
    bool askDuringFrame = false;
    clock.drive({
        .frame =
            [&](int passed) {
                ++frames;
                if (needFor > 0)
                    --needFor;
                if (askDuringFrame) {
                    askDuringFrame = false;
                    clock.wake();
                }
                listeners.runFrame(passed);
            },
        .needed = [&] { return needFor > 0; },
        .listeners = &listeners,
    });
    EXPECT_FALSE(clock.running()) << "nothing asked for a frame";

    // Asked once: one frame. Needed for three: three.
    clock.wake();
    ASSERT_TRUE(runUntil([&] { return !clock.running(); }));
    EXPECT_EQ(frames, 1);
    needFor = 3;
    clock.wake();
    ASSERT_TRUE(runUntil([&] { return !clock.running(); }));
    EXPECT_EQ(frames, 4);
    // Asked for again during a frame (the frame changed the model): one more.
    askDuringFrame = true;
    clock.wake();
    ASSERT_TRUE(runUntil([&] { return !clock.running(); }));
    EXPECT_EQ(frames, 6);

    // A listener of every fourth frame alone: the clock sleeps between its
    // turns instead of waking for every frame.
    frames = 0;
    int turns = 0;
    auto beam = listeners.listen([&turns] { ++turns; }, 4);
    EXPECT_TRUE(clock.running());
    ASSERT_TRUE(runUntil([&] { return turns >= 6; }));
    EXPECT_LE(frames, 2 * turns + 1) << "woke for frames nobody wanted";
    listeners.stop(beam);
    ASSERT_TRUE(runUntil([&] { return !clock.running(); })) << "rests once nobody listens";
}

} // namespace
} // namespace mirel::notch

#include "common/process/parent_watch.h"

#include <atomic>
#include <chrono>
#include <future>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/child_harness.h"

namespace mirel {
namespace {

using namespace std::chrono_literals;
using mirel::testing::ChildHarness;

// A shell in the middle: it starts the watching child, whose input and
// output are our pipes, and waits; killing the shell ends the child's parent
// while the child itself runs on. The child asks for its parent no more
// than once an hour, should it have to ask.
ChildHarness startWatchedChild()
{
    return ChildHarness({.executable = "/bin/sh",
        // A background job of the shell reads /dev/null unless given another input.
        .arguments = {"-c", R"(exec 3<&0; "$0" "$1" 0<&3 3<&- & wait)", MIREL_PARENT_WATCH_CHILD, "3600000"}});
}

TEST(ParentWatch, AChildHearsItsParentEndAsItHappens)
{
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto shell = startWatchedChild();
        ASSERT_TRUE(shell.started()) << shell.startError();
        ASSERT_EQ(shell.readLine(), "watching");
        shell.kill();
        // A watch that asked once an hour would hear nothing for an hour:
        // the end is heard as an event, however busy the machine.
        EXPECT_EQ(shell.readLine(2min), "parent ended");
    }
}

TEST(ParentWatch, AParentThatEndedBeforeTheWatchBeganIsReportedAtOnce)
{
    // A child of ours that has ended and been reaped stands for a parent
    // that was gone before the watch started: ours is another process.
    pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);

    std::promise<void> heard;
    auto watch = ParentWatch::start(gone, [&heard] { heard.set_value(); });
    ASSERT_TRUE(watch) << watch.error();
    EXPECT_EQ(heard.get_future().wait_for(20s), std::future_status::ready);
}

TEST(ParentWatch, StopsAndJoinsWhileTheParentLives)
{
    std::atomic<int> heard{0};
    {
        auto watch = ParentWatch::start(::getppid(), [&heard] { ++heard; });
        ASSERT_TRUE(watch) << watch.error();
        (*watch)->stop();
        (*watch)->stop(); // a second stop, and the destructor's, find nothing to join
    }
    {
        // Dropped without a stop: the destructor stops and joins.
        auto watch = ParentWatch::start(::getppid(), [&heard] { ++heard; });
        ASSERT_TRUE(watch) << watch.error();
    }
    EXPECT_EQ(heard, 0);
}

} // namespace
} // namespace mirel

// The task runtime's workers: bounded per lane, a full long lane never holds
// up a quick task, and the runtime's end joins every worker, tasks in flight
// included, even when the last task's closure owned the runtime.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "src/shell/task_runtime.h"

namespace mirel_desktop_lib::shell {
namespace {

using namespace std::chrono_literals;
using Lane = TaskRuntime::Lane;

// Bounds only catch a hang.
constexpr auto kHang = 20s;

// Tasks that block until opened, counting how many run at once.
class Gate {
public:
    // Records each task as running, keeps the highest number seen at once, then blocks until
    // open() is called.
    void pass()
    {
        std::unique_lock lock(mutex_);
        ++running_;
        ++started_;
        highest_ = std::max(highest_, running_);
        // Notifies before blocking so that a wait_for caller sees the new running count.
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        --running_;
        ++finished_;
        changed_.notify_all();
    }
    void open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Gives up after kHang and returns false rather than hanging; callers assert on the result.
    bool wait_for(const std::function<bool(int running, int finished)>& done)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kHang, [&] { return done(running_, finished_); });
    }
    int highest()
    {
        std::lock_guard lock(mutex_);
        return highest_;
    }
    int started()
    {
        std::lock_guard lock(mutex_);
        return started_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int running_ = 0;
    int started_ = 0;
    int finished_ = 0;
    int highest_ = 0;
};

TEST(TaskRuntime, RunsTasksAtOnceUpToEachLanesBoundAndTheRestInTurn)
{
    struct Case {
        Lane lane;
        std::size_t bound;
    };
    for (Case c : {Case{Lane::Quick, 3}, Case{Lane::Long, 2}}) {
        // The lane under test gets c.bound workers and the other lane gets one.
        TaskRuntime runtime(TaskRuntime::Bounds{c.lane == Lane::Quick ? c.bound : 1, c.lane == Lane::Long ? c.bound : 1});
        Gate gate;
        const int tasks = 7;
        for (int i = 0; i < tasks; ++i)
            ASSERT_TRUE(runtime.spawn([&gate] { gate.pass(); }, c.lane));
        // With the gate closed, bound tasks block on their workers and the rest wait in the queue.
        // For Quick that is 3 running and 4 queued.
        ASSERT_TRUE(gate.wait_for([&](int running, int) { return running == static_cast<int>(c.bound); }));
        gate.open();
        ASSERT_TRUE(gate.wait_for([&](int, int finished) { return finished == tasks; }));
        // Running never went past the bound, even with 7 tasks spawned at once.
        EXPECT_EQ(gate.highest(), static_cast<int>(c.bound));
    }
}

TEST(TaskRuntime, AFullLongLaneDoesNotHoldUpAQuickTask)
{
    TaskRuntime runtime(TaskRuntime::Bounds{1, 1});
    Gate longGate;
    // With a long bound of 1, the first task takes the only long worker and the second waits in
    // the queue behind it.
    ASSERT_TRUE(runtime.spawn([&longGate] { longGate.pass(); }, Lane::Long));
    ASSERT_TRUE(runtime.spawn([&longGate] { longGate.pass(); }, Lane::Long));
    ASSERT_TRUE(longGate.wait_for([](int running, int) { return running == 1; }));

    std::mutex mutex;
    std::condition_variable done;
    bool ran = false;
    // The default lane is Quick, so this task runs on its own worker while the long lane stays
    // full.
    ASSERT_TRUE(runtime.spawn([&] {
        std::lock_guard lock(mutex);
        ran = true;
        done.notify_all();
    }));
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(done.wait_for(lock, kHang, [&] { return ran; }));
    }
    // Opening releases the running long task, and then the queued one runs, so finished reaches 2.
    longGate.open();
    EXPECT_TRUE(longGate.wait_for([](int, int finished) { return finished == 2; }));
}

// Waits, as a task, until the runtime ends.
void wait_for_the_end(const TaskRuntime& runtime)
{
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    // The predicate is never true, so the wait ends only when the runtime's stop is requested;
    // condition_variable_any takes the stop_token.
    never.wait(lock, runtime.stop_token(), [] { return false; });
}

TEST(TaskRuntime, ItsEndStopsAndJoinsTasksInFlightAndDropsTheWaitingOnes)
{
    // Live past the runtime: a task still running after its end is seen.
    auto running = std::make_shared<std::atomic<int>>(0);
    auto droppedRan = std::make_shared<std::atomic<bool>>(false);
    Gate started;
    // Opened beforehand, so pass() only counts the task and returns at once.
    started.open();
    {
        // Four tasks fill both lanes' two workers each.
        TaskRuntime runtime(TaskRuntime::Bounds{2, 2});
        for (Lane lane : {Lane::Quick, Lane::Long}) {
            for (int i = 0; i < 2; ++i) {
                ASSERT_TRUE(runtime.spawn(
                    [&runtime, running, &started] {
                        ++*running;
                        started.pass();
                        wait_for_the_end(runtime);
                        // Still at work while the end goes on.
                        std::this_thread::sleep_for(20ms);
                        --*running;
                    },
                    lane));
            }
        }
        // Behind the two busy quick workers.
        ASSERT_TRUE(runtime.spawn([droppedRan] { *droppedRan = true; }, Lane::Quick));
        // Four finished passes mean all four tasks are inside wait_for_the_end before the runtime
        // ends.
        ASSERT_TRUE(started.wait_for([](int, int finished) { return finished == 4; }));
    }
    // A count of zero shows that the destructor joined the workers through each task's 20ms sleep.
    EXPECT_EQ(*running, 0);
    EXPECT_FALSE(*droppedRan);
}

TEST(TaskRuntime, EndsFromItsOwnWorkerWhenTheLastTaskHeldIt)
{
    struct Ended {
        std::mutex mutex;
        std::condition_variable done;
        bool ended = false;
    };
    auto ended = std::make_shared<Ended>();
    {
        // Told once its runtime has ended, which cannot join the worker it
        // ends on.
        struct Owner {
            std::shared_ptr<Ended> ended;
            // Held in an optional so that ~Owner can end the runtime explicitly before reporting.
            std::optional<TaskRuntime> runtime{std::in_place, TaskRuntime::Bounds{1, 1}};
            ~Owner()
            {
                runtime.reset();
                std::lock_guard lock(ended->mutex);
                ended->ended = true;
                ended->done.notify_all();
            }
        };
        auto owner = std::make_shared<Owner>();
        owner->ended = ended;
        // The closure holds the second copy of owner, and whichever copy goes last destroys Owner.
        // When that is the worker clearing the task, the runtime ends on its own worker and must
        // not join itself.
        ASSERT_TRUE(owner->runtime->spawn([owner] {}));
    }
    std::unique_lock lock(ended->mutex);
    EXPECT_TRUE(ended->done.wait_for(lock, kHang, [&] { return ended->ended; }));
}

TEST(TaskRuntime, RefusesTasksOnceEnding)
{
    // Stays empty if the task never reached its spawn call, which the check after the scope
    // catches.
    auto refused = std::make_shared<std::optional<bool>>();
    {
        Gate started;
        started.open();
        TaskRuntime runtime(TaskRuntime::Bounds{1, 1});
        ASSERT_TRUE(runtime.spawn([&runtime, refused, &started] {
            started.pass();
            // Returns only once the destructor has requested stop, so the spawn that follows sees
            // the runtime ending.
            wait_for_the_end(runtime);
            *refused = !runtime.spawn([] {});
        }));
        ASSERT_TRUE(started.wait_for([](int, int finished) { return finished == 1; }));
    }
    ASSERT_TRUE(refused->has_value());
    // The spawn made during the end must have failed.
    EXPECT_TRUE(**refused);
}

} // namespace
} // namespace mirel_desktop_lib::shell

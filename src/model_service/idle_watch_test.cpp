#include <condition_variable>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "common/time/clock.h"
#include "src/model_service/idle_watch.h"
#include "src/model_service/model_request.h"
#include "src/model_service/testing/fake_service_fixture.h"

namespace mirel_desktop_lib {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A manual clock whose next reading can be held: whoever reads it then
// waits there until let go, so a test acts while a tick is at that point.
class HeldClock final : public mirel::Clock {
public:
    Steady::time_point now() const override
    {
        std::unique_lock lock(mutex_);
        if (hold_) {
            hold_ = false;
            held_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return !held_; });
        }
        return manual_.now();
    }
    Wall::time_point wallNow() const override { return manual_.wallNow(); }
    void advance(std::chrono::nanoseconds by) { manual_.advance(by); }
    void holdNextReading()
    {
        std::lock_guard lock(mutex_);
        hold_ = true;
    }
    // False when nobody read it within the time-out.
    bool waitUntilHeld()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [this] { return held_; });
    }
    void letGo()
    {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }

private:
    mirel::ManualClock manual_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable bool hold_ = false;
    mutable bool held_ = false;
};

class IdleWatch : public testing::FakeServiceTest {
protected:
    IdleWatch() { runtime().set_clock(clock); }
    bool request(const char* action) { return run_model_request(service(), t.app, {{"action", action}}).has_value(); }

    HeldClock clock;
};

TEST_F(IdleWatch, StopsAServiceIdleForFiveMinutesAtTheFirstTickAfter)
{
    ASSERT_TRUE(request("chat"));
    auto activity = clock.now();
    pid_t first = starts().at(0);
    EXPECT_FALSE(idle_watch_tick(runtime()));
    clock.advance(299s);
    EXPECT_FALSE(idle_watch_tick(runtime()));
    EXPECT_FALSE(gone(first));
    EXPECT_EQ(runtime().last_activity(), activity);

    clock.advance(1s);
    EXPECT_TRUE(idle_watch_tick(runtime()));
    EXPECT_TRUE(gone(first));
    EXPECT_EQ(runtime().last_activity(), std::nullopt);
    // Nothing left to stop; the next chat starts a new service.
    clock.advance(600s);
    EXPECT_FALSE(idle_watch_tick(runtime()));
    ASSERT_TRUE(request("chat"));
    EXPECT_EQ(starts().size(), 2u);
}

TEST_F(IdleWatch, ServicesUsedOnlyForStatusAndModelFilesAreNeverStopped)
{
    for (const char* action : {"status", "download", "remove", "context"})
        ASSERT_TRUE(request(action));
    clock.advance(3600s);
    EXPECT_FALSE(idle_watch_tick(runtime()));
    EXPECT_FALSE(gone(starts().at(0)));
}

TEST_F(IdleWatch, LeavesABusyServiceAlone)
{
    script("@1 read\n@1 send {\"result\":1}\n@1 stall\n");
    ASSERT_TRUE(request("chat"));
    // The chat lies far beyond the limit, but a download holds the service.
    clock.advance(1000s);
    auto stalled = std::async(std::launch::async, [this] { return run_model_request(service(), t.app, {{"action", "download"}}); });
    ASSERT_TRUE(wait_for_log(R"({"action":"download"})"));
    EXPECT_FALSE(idle_watch_tick(runtime()));
    EXPECT_FALSE(gone(starts().at(0)));
    runtime().cancel.notifyAll();
    EXPECT_FALSE(stalled.get());
}

// A tick that finds nothing to stop looks at the clock without the process:
// a request that comes meanwhile (as the page's first may, beside the tick
// at start-up) is served, not turned away as busy.
TEST_F(IdleWatch, ATickWithNothingToStopTurnsNoRequestAway)
{
    ASSERT_TRUE(request("chat"));
    clock.advance(10s);
    clock.holdNextReading();
    auto tick = std::async(std::launch::async, [this] { return idle_watch_tick(runtime()); });
    bool reading = clock.waitUntilHeld();
    auto served = run_model_request(service(), t.app, {{"action", "status"}});
    clock.letGo();
    ASSERT_TRUE(reading) << "the tick never read the clock";
    EXPECT_TRUE(served) << served.error();
    EXPECT_FALSE(tick.get());
    EXPECT_FALSE(gone(starts().at(0)));
}

TEST_F(IdleWatch, AClockThatReadsEarlierCountsAsNoIdleTime)
{
    ASSERT_TRUE(request("speech"));
    runtime().set_last_activity(clock.now() + 1000s);
    EXPECT_FALSE(idle_watch_tick(runtime()));
    EXPECT_FALSE(gone(starts().at(0)));
}

} // namespace
} // namespace mirel_desktop_lib

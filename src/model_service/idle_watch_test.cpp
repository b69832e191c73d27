#include <future>

#include <gtest/gtest.h>

#include "common/time/clock.h"
#include "src/model_service/fake_service_fixture.h"
#include "src/model_service/idle_watch.h"
#include "src/model_service/model_request.h"

namespace mirel_desktop_lib {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class IdleWatch : public testing::FakeServiceTest {
protected:
    IdleWatch() { runtime().set_clock(clock); }
    bool request(const char* action) { return run_model_request(service(), t.app, {{"action", action}}).has_value(); }

    mirel::ManualClock clock;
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

TEST_F(IdleWatch, AClockThatReadsEarlierCountsAsNoIdleTime)
{
    ASSERT_TRUE(request("speech"));
    runtime().set_last_activity(clock.now() + 1000s);
    EXPECT_FALSE(idle_watch_tick(runtime()));
    EXPECT_FALSE(gone(starts().at(0)));
}

} // namespace
} // namespace mirel_desktop_lib

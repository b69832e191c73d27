#include "src/model_service/service_watch.h"

#include <condition_variable>
#include <csignal>
#include <future>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace mirel_desktop_lib {
namespace {

using mirel::ProcessState;
using namespace std::chrono_literals;

// Looks that find the states of a script in turn, then its last one for
// ever; the test waits on the number of looks, never on the clock.
class ScriptedLooks {
public:
    explicit ScriptedLooks(std::vector<ProcessState> script) : script_(std::move(script)) {}

    ServiceWatch::Look look()
    {
        return [this] {
            std::lock_guard lock(mutex_);
            auto state = script_[std::min(looks_, script_.size() - 1)];
            ++looks_;
            changed_.notify_all();
            return state;
        };
    }
    void lost()
    {
        std::lock_guard lock(mutex_);
        lostAtLook_ = looks_;
        changed_.notify_all();
    }
    // The number of looks when `lost` ran, once it has (or 0 when it has not
    // run by the time `looks` looks were made).
    std::size_t lostAfter(std::size_t looks)
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 20s, [&] { return lostAtLook_ != 0 || looks_ >= looks; });
        return lostAtLook_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ProcessState> script_;
    std::size_t looks_ = 0;
    std::size_t lostAtLook_ = 0;
};

std::unique_ptr<ServiceWatch> watch(ScriptedLooks& looks, mirel::WatchTiming timing)
{
    auto started = ServiceWatch::start(timing, looks.look(), -1, [&] { looks.lost(); });
    EXPECT_TRUE(started) << started.error();
    return started ? std::move(*started) : nullptr;
}

constexpr auto S = ProcessState::Stopped;
constexpr auto R = ProcessState::Running;
constexpr auto E = ProcessState::Ended;

TEST(ServiceWatch, EndsOnlyAServiceStoppedAtEveryLookThroughTheSilenceOrOneThatEnded)
{
    // A look every millisecond, 3 ms of silence: 4 stopped looks in a row.
    const mirel::WatchTiming timing{1ms, 3ms};
    struct Case {
        std::vector<ProcessState> script;
        std::size_t lostAfter; // 0: never, within the looks waited for
    } cases[] = {
        {{S}, 4},
        {{R, R, S}, 6},
        {{R, E}, 2},
        {{S, E}, 2},
        // Let go before the silence was over, then stopped once more: the
        // count starts afresh.
        {{S, S, S, R, S, S, S, R, S}, 12},
        {{S, S, S, R}, 0},
        {{R}, 0},
    };
    for (const auto& c : cases) {
        ScriptedLooks looks(c.script);
        auto watching = watch(looks, timing);
        ASSERT_TRUE(watching);
        EXPECT_EQ(looks.lostAfter(40), c.lostAfter) << ::testing::PrintToString(c.lostAfter);
        EXPECT_EQ(watching->found_lost(), c.lostAfter != 0);
    }
}

TEST(ServiceWatch, CountsItsLooksSoThatTheyCoverTheSilenceWhateverTheRatio)
{
    struct Case {
        mirel::WatchTiming timing;
        std::size_t lostAfter;
    } cases[] = {{{1ms, 1ms}, 2}, {{2ms, 3ms}, 3}, {{3ms, 2ms}, 2}, {{1ms, 5ms}, 6}};
    for (const auto& c : cases) {
        ScriptedLooks looks({S});
        auto watching = watch(looks, c.timing);
        ASSERT_TRUE(watching);
        EXPECT_EQ(looks.lostAfter(40), c.lostAfter);
    }
}

TEST(ServiceWatch, ADroppedWatchNeverFindsItLostAndEndsAtOnce)
{
    // An hour between looks: the end of the watch wakes its thread.
    ScriptedLooks looks({S});
    auto watching = watch(looks, {1h, 1ms});
    ASSERT_TRUE(watching);
    watching.reset();
    EXPECT_EQ(looks.lostAfter(0), 0u);
}

TEST(ServiceWatch, HearsTheEndOfARealServiceAtOnceAndSeesItStopped)
{
    mirel::SpawnOptions options;
    options.executable = "/bin/sleep";
    options.arguments = {"30"};
    auto child = mirel::Process::spawn(options);
    ASSERT_TRUE(child) << child.error();

    // Its end, through the process descriptor, though the next look is an hour away.
    {
        std::promise<void> lost;
        auto watching = watch_service(*child, {1h, 1h}, [&] { lost.set_value(); });
        ASSERT_TRUE(watching) << watching.error();
        child->kill();
        EXPECT_EQ(lost.get_future().wait_for(20s), std::future_status::ready);
        EXPECT_TRUE((*watching)->found_lost());
    }

    // Stopped through the silence.
    child = mirel::Process::spawn(options);
    ASSERT_TRUE(child) << child.error();
    std::promise<void> lost;
    auto watching = watch_service(*child, {5ms, 20ms}, [&] { lost.set_value(); });
    ASSERT_TRUE(watching) << watching.error();
    ASSERT_EQ(::kill(child->pid(), SIGSTOP), 0);
    EXPECT_EQ(lost.get_future().wait_for(20s), std::future_status::ready);
    child->kill();
}

TEST(ServiceWatch, TheTimingIsOneAndSixSecondsOrTheHooks)
{
    ::unsetenv("MIREL_TEST_SERVICE_WATCH");
    EXPECT_EQ(service_watch_timing().interval, 1000ms);
    EXPECT_EQ(service_watch_timing().silence, 6000ms);
    ::setenv("MIREL_TEST_SERVICE_WATCH", "50,2000", 1);
    EXPECT_EQ(service_watch_timing().interval, 50ms);
    EXPECT_EQ(service_watch_timing().silence, 2000ms);
    // A value it cannot read leaves the default.
    ::setenv("MIREL_TEST_SERVICE_WATCH", "50", 1);
    EXPECT_EQ(service_watch_timing().silence, 6000ms);
    ::unsetenv("MIREL_TEST_SERVICE_WATCH");
}

} // namespace
} // namespace mirel_desktop_lib

#include "native/llama/ServerWatch.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "common/process/process.h"
#include "tests/support/wait_for.h"

namespace mirel::llama {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr WatchTiming kQuick{.interval = 20ms, .silence = 200ms};

// Waits out `probe`'s budget unless stopped, as a request to a server that
// took the connection and never answers.
ProbeOutcome silentFor(std::chrono::milliseconds budget, const std::stop_token& stop)
{
    auto until = Clock::now() + budget;
    while (Clock::now() < until && !stop.stop_requested())
        std::this_thread::sleep_for(1ms);
    return ProbeOutcome::Silent;
}

// Only silence counts: a server that answers (however long its reply takes)
// or that does not listen yet is never found silent; one that is stopped or
// that holds every probe is, after the silence limit and not before.
TEST(ServerWatch, OnlyASilenceAsLongAsTheLimitCounts)
{
    struct Case {
        const char* name;
        ServerWatch::Probe probe;
        bool silent;
    };
    std::atomic<int> probes = 0;
    const Case cases[] = {
        {"answers", [](auto, auto) { return ProbeOutcome::Answered; }, false},
        {"does not listen yet", [](auto, auto) { return ProbeOutcome::NotListening; }, false},
        {"answers slowly, within its time",
            [](std::chrono::milliseconds budget, std::stop_token) {
                std::this_thread::sleep_for(budget / 2);
                return ProbeOutcome::Answered;
            },
            false},
        {"stopped", [](auto, auto) { return ProbeOutcome::Silent; }, true},
        {"holds every probe", [](auto budget, auto stop) { return silentFor(budget, stop); }, true},
        {"answers, then falls silent",
            [&](auto budget, auto stop) { return ++probes <= 5 ? ProbeOutcome::Answered : silentFor(budget, stop); },
            true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        probes = 0;
        const auto started = Clock::now();
        ServerWatch watch(c.probe, kQuick);
        if (c.silent) {
            EXPECT_TRUE(mirel::testing::waitFor([&] { return watch.foundSilent(); }, 30s));
            EXPECT_GE(Clock::now() - started, kQuick.silence);
            EXPECT_TRUE(watch.silenced().stop_requested());
        } else {
            std::this_thread::sleep_for(3 * kQuick.silence);
            EXPECT_FALSE(watch.foundSilent());
        }
    }
}

// A probe is never given more than the time left before the limit, and the
// watch ends at once when its wait ends, a probe in flight or not.
TEST(ServerWatch, ProbesGetTheTimeLeftAndTheWatchEndsWithItsWait)
{
    std::atomic<long long> longest = 0;
    std::atomic<bool> probing = false;
    auto watch = std::make_unique<ServerWatch>(
        [&](std::chrono::milliseconds budget, std::stop_token stop) {
            longest = std::max<long long>(longest, budget.count());
            probing = true;
            return silentFor(1h, stop);
        },
        WatchTiming{.interval = 20ms, .silence = 60s});
    ASSERT_TRUE(mirel::testing::waitFor([&] { return probing.load(); }, 60s));
    // The probe holds for an hour unless stopped: the watch's end stops it.
    auto ended = std::async(std::launch::async, [&] { watch.reset(); });
    EXPECT_EQ(ended.wait_for(2min), std::future_status::ready) << "the watch waited for its probe";
    EXPECT_LE(longest, 60'000);
}

// The probe of a real process: a stopped one is silent at once, without a
// request; a running one that listens nowhere is not silent.
TEST(ServerWatch, AStoppedProcessIsSilentWithoutBeingAsked)
{
    auto child = Process::spawn({.executable = "sleep", .arguments = {"60"}});
    ASSERT_TRUE(child) << child.error();
    // Port 1 on loopback: nobody listens there. The refusal comes at once;
    // the long budget keeps a busy machine from making it a silence.
    auto probe = serverProbe(child->pid(), "http://127.0.0.1:1");
    EXPECT_EQ(probe(60s, {}), ProbeOutcome::NotListening);
    ASSERT_TRUE(child->sendSignal(SIGSTOP));
    ASSERT_TRUE(mirel::testing::waitFor([&] { return probe(60s, {}) == ProbeOutcome::Silent; }, 60s));
    child->kill();
}

} // namespace
} // namespace mirel::llama

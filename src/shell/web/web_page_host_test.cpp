// The web page host in the real engine (offscreen, without the engine's
// sandbox when run as root): each scenario runs the test page in a program of
// its own, with the desktop's context, states and commands.

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/child_harness.h"
#include "tests/support/occurrences.h"
#include "tests/support/process_tree.h"

namespace mirel_desktop_lib {
namespace {

using nlohmann::json;
using mirel::testing::ChildHarness;
using mirel::testing::TempDir;
using mirel::testing::occurrences;
using namespace std::chrono_literals;

class WebPageHost : public ::testing::Test {
protected:
    // The scenario's report; null when the program printed none.
    ChildHarness::Options probe_options(
        std::vector<std::string> arguments, std::vector<std::pair<std::string, std::string>> environment = {})
    {
        environment.insert(environment.end(), {
            {"XDG_DATA_HOME", (home_ / "data").string()},
            {"XDG_CACHE_HOME", (home_ / "cache").string()},
            {"HOME", home_.path().string()},
            {"QT_QPA_PLATFORM", "offscreen"},
        });
        return {mirel::testing::buildDirectory() / "src/web-page-probe", std::move(arguments),
            std::move(environment), {}, true};
    }

    json run(std::vector<std::string> arguments, int exitCode = 0,
        std::vector<std::pair<std::string, std::string>> environment = {})
    {
        return run_telling(std::move(arguments), exitCode, std::move(environment)).report;
    }

    // The report and all the program wrote to standard error.
    struct Run {
        json report;
        std::string errors;
    };
    Run run_telling(std::vector<std::string> arguments, int exitCode = 0,
        std::vector<std::pair<std::string, std::string>> environment = {})
    {
        ChildHarness probe(probe_options(std::move(arguments), std::move(environment)));
        EXPECT_TRUE(probe.started()) << probe.startError();
        // Bounds that only catch a hang: a busy machine starts the engine
        // many times slower.
        auto report = probe.readJson(180s);
        auto status = probe.waitExit(60s);
        auto errors = probe.standardError();
        EXPECT_TRUE(status && status->exitedWith(exitCode)) << errors;
        return {report.value_or(json()), errors};
    }

    TempDir home_;
};

TEST_F(WebPageHost, WebStorageWrittenInOneRunIsReadInTheNext)
{
    EXPECT_EQ(run({"store", "kept \xE2\x80\x99 across runs"}), json({{"stored", "kept \xE2\x80\x99 across runs"}}));
    EXPECT_TRUE(std::filesystem::exists(home_ / "data/com.mirel.desktop/WebEngine"));
    EXPECT_EQ(run({"read"}), json({{"read", "kept \xE2\x80\x99 across runs"}}));
}

TEST_F(WebPageHost, WebStorageWrittenJustBeforeASigtermIsKept)
{
    // The page writes and the program is asked to end at once: it winds its
    // loop down, writes the storage and exits as a process ended by SIGTERM.
    EXPECT_EQ(run({"store-then-term", "written last"}, 128 + SIGTERM), json());
    EXPECT_EQ(run({"read"}), json({{"read", "written last"}}));
}

TEST_F(WebPageHost, WebStorageWrittenJustBeforeARestartIsReadByTheNewProgram)
{
    EXPECT_EQ(run({"store-then-restart", "before the update"}), json({{"read", "before the update"}}));
}

// The engine then reads its switches from the variable alone, so ours (for
// root, no sandbox) must join it there.
TEST_F(WebPageHost, StartsWithTheEngineSwitchesVariableSetButEmpty)
{
    EXPECT_EQ(run({"store", "x"}, 0, {{"QTWEBENGINE_CHROMIUM_FLAGS", ""}}), json({{"stored", "x"}}));
}

// A hidden page's chain of 100 zero-delay timers, which the engine would
// let run once a second each from the fifth on: 95 s and more, where the
// chain at its own rate takes well under a second, however busy the machine.
TEST_F(WebPageHost, NestedZeroDelayTimersInTheHiddenPageKeepTheirRate)
{
    auto report = run({"timers"});
    ASSERT_TRUE(report.contains("ms")) << report;
    EXPECT_EQ(report["visibility"], "hidden");
    EXPECT_LT(report["ms"].get<double>(), 95'000.0) << "the hidden page's timers were held to once a second";
}

TEST_F(WebPageHost, CommandsPassThePermissionTableAndEventsReachOnlyListeners)
{
    auto report = run({"commands"});
    EXPECT_EQ(report["updater"], json({{"reject", "Command plugin:updater|check not allowed in window main"}}));
    EXPECT_EQ(report["windowTitle"], json({{"reject", "Command plugin:window|title not allowed in window main"}}));
    EXPECT_EQ(report["listen"], json({{"resolve", 7}}));
    EXPECT_EQ(report["close"], json({{"reject", "Invalid conversation."}}));
    EXPECT_EQ(report["unlisten"], json({{"resolve", nullptr}}));
    // Emitted from another thread: heard while listened to, and only the
    // event listened to.
    EXPECT_EQ(report["heard"], json::parse(R"([["probe-event",{"n":1}]])"));
    // The policy is in force: no script from text.
    EXPECT_EQ(report["evalRefused"], true);
}

// A page whose renderer dies again as soon as it is back is loaded again at
// once the first time, then after waits that grow (1 s, then 2 s, …), and
// standard error says so once for each: no storm of reloads, no flood of
// lines. Every new renderer is killed, for 4.5 s at least and until three
// were: a busy machine may start them late, never sooner.
TEST_F(WebPageHost, APageThatKeepsCrashingIsLoadedAgainLessAndLessOften)
{
    ChildHarness probe(probe_options({"idle"}));
    ASSERT_TRUE(probe.started()) << probe.startError();
    std::vector<std::chrono::steady_clock::time_point> kills;
    std::set<pid_t> killed;
    auto giveUp = std::chrono::steady_clock::now() + 4min;
    auto watched = [&] { return !kills.empty() && std::chrono::steady_clock::now() >= kills.front() + 4500ms; };
    while (!(watched() && killed.size() >= 3) && std::chrono::steady_clock::now() < giveUp) {
        if (auto renderer = mirel::testing::webRendererOf(probe.pid()); renderer && !killed.contains(*renderer)) {
            // One found as it went (a renderer the engine gave up on) is
            // gone all the same.
            if (::kill(*renderer, SIGKILL) != 0) {
                ASSERT_EQ(errno, ESRCH) << std::strerror(errno);
            }
            killed.insert(*renderer);
            kills.push_back(std::chrono::steady_clock::now());
        }
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_FALSE(kills.empty()) << "the page never had a renderer";
    // At 0 s, at once after, then after 1 s and 2 s more: 4 renderers in
    // the first 4.5 s, and a fifth would need 4 s more.
    EXPECT_GE(killed.size(), 3u) << "the page was not loaded again";
    auto early = std::count_if(kills.begin(), kills.end(), [&](auto at) { return at < kills.front() + 4500ms; });
    EXPECT_LE(early, 5) << "reloads in a storm";
    probe.kill();
    ASSERT_TRUE(probe.waitExit());
    std::string errors = probe.standardError();
    EXPECT_EQ(occurrences(errors, "The controller page ended unexpectedly; loading it again.\n"), 1u) << errors;
    EXPECT_EQ(occurrences(errors,
                  "The controller page keeps ending unexpectedly; it is loaded again less often, at most every 30 "
                  "seconds.\n"),
        1u)
        << errors;
}

// A prompt waits on the page and the page's script then loops for good: the
// watch (a question every 250 ms, 3 s of silence) kills its renderer, says
// so once, and the page loads again, as after a crash.
TEST_F(WebPageHost, APageWhoseScriptLoopsWhileAPromptWaitsIsLoadedAgain)
{
    auto [report, errors] = run_telling({"loop"}, 0, {{"MIREL_TEST_PAGE_WATCH", "250,3000"}});
    EXPECT_EQ(report, json({{"load", 2}})) << errors;
    EXPECT_EQ(occurrences(errors, "The controller page stopped answering; loading it again.\n"), 1u) << errors;
    EXPECT_EQ(occurrences(errors, "The controller page ended unexpectedly"), 0u) << errors;
}

// A page that awaits a command for four times the watch's silence while a
// prompt waits on it is a busy page, not a silent one: it stays.
TEST_F(WebPageHost, APageThatAwaitsASlowAnswerWhileAPromptWaitsStays)
{
    auto [report, errors] = run_telling({"slow"}, 0, {{"MIREL_TEST_PAGE_WATCH", "250,1500"}});
    EXPECT_EQ(report, json({{"load", 1}})) << errors;
    EXPECT_EQ(errors.find("The controller page"), std::string::npos) << errors;
}

} // namespace
} // namespace mirel_desktop_lib

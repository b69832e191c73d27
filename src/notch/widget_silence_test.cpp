// A widget that falls silent after its permission requests, with real
// widget processes (the fake widget program): stuck ones (asleep for good,
// stopped) are replaced once the silence lasts the limit; one that the
// machine keeps waiting (runnable on a processor taken by busy loops, at
// the idle policy) is kept, said once, until the longest silence, and kept
// for good when it speaks again.

#include <csignal>
#include <fstream>

#include <gtest/gtest.h>

#include "common/process/process_state.h"
#include "src/notch/testing/notch_channel.h"
#include "src/sentences.h"
#include "tests/support/starved_process.h"
#include "tests/support/wait_for.h"

namespace mirel_desktop_lib::notch {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::NotchChannel;
using testing::StandardErrorFile;

const std::string kAsk = "send {\"type\":\"screen-permission-status\"}\n";

std::string line(const char* sentence)
{
    return std::string(sentence) + "\n";
}

class WidgetSilence : public NotchChannel {
protected:
    // The next answer to a permission request that the widget `pid` read.
    bool reads_an_answer(pid_t pid)
    {
        return json::parse(next_read_by(pid), nullptr, false).value("type", "") == "screen-permission-status";
    }
    // The cue a script waits for (await-file, spin-until-file).
    std::filesystem::path cue(const std::string& name) const { return installation_ / name; }
    void give(const std::string& name) { std::ofstream(cue(name)) << "go"; }

    // A widget on a channel of `timings` that the machine keeps waiting
    // (`starved_`) from before it asks for the permission, and that then
    // spins until the cue `spinUntil`, and plays `after`; 0 when it cannot
    // be had.
    pid_t starved_widget(NotchTimings timings, const std::string& spinUntil, const std::string& after = "")
    {
        restart_with(timings);
        script("@1 await-file " + cue("starved").string() + "\n@1 " + kAsk + "@1 spin-until-file "
            + cue(spinUntil).string() + "\n" + after);
        EXPECT_TRUE(send({{"type", "config"}}));
        pid_t pid = next_start();
        if (pid <= 0)
            return 0;
        auto starved = mirel::testing::StarvedProcess::starve(pid);
        if (!starved) {
            ADD_FAILURE() << starved.error();
            return 0;
        }
        starved_.emplace(std::move(*starved));
        give("starved");
        return pid;
    }

    std::optional<mirel::testing::StarvedProcess> starved_;
};

// Asleep for good or stopped: at the limit, not before, the widget is
// replaced, and the log says it stopped answering.
TEST_F(WidgetSilence, AStuckWidgetIsReplacedOnceItsSilenceLastsTheLimit)
{
    struct Way {
        const char* what;
        int signal; // sent once it has asked; 0: none
    };
    const Way ways[] = {{"asleep for good", 0}, {"stopped", SIGSTOP}};
    auto& clock = use_manual_clock();
    StandardErrorFile errors(installation_ / "stderr");
    std::string script;
    for (std::size_t i = 1; i <= std::size(ways); ++i)
        script += "@" + std::to_string(i) + " " + kAsk + "@" + std::to_string(i) + " pause 600000\n";
    this->script(script);
    ASSERT_TRUE(send({{"type", "config"}}));
    pid_t pid = next_start();
    std::string expected;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        ASSERT_GT(pid, 0);
        ASSERT_EQ(next_read_by(pid), R"({"appVersion":"0.2.0","type":"config"})");
        ASSERT_TRUE(reads_an_answer(pid));
        if (way.signal) {
            // Stopped once the kernel says so: on its way there it is
            // runnable, waiting for a processor to take the signal.
            ASSERT_EQ(::kill(pid, way.signal), 0);
            ASSERT_TRUE(
                mirel::testing::waitFor([&] { return mirel::processState(pid) == mirel::ProcessState::Stopped; }));
        }
        const auto started = starts();
        clock.advance(7900ms);
        look();
        EXPECT_EQ(starts(), started);
        clock.advance(100ms);
        look();
        EXPECT_EQ(starts(), started + 1);
        await_exit(pid);
        expected += line(sentences::kWidgetSilentReplaced);
        EXPECT_EQ(errors.text(), expected);
        pid = next_start();
    }
}

// Runnable on a processor that busy loops take, at the idle policy: the
// widget the machine keeps waiting is kept at the limit, the log says so
// once, and it is replaced only once its silence lasts the longest silence.
TEST_F(WidgetSilence, AWidgetTheMachineKeepsWaitingIsKeptUntilTheLongestSilence)
{
    StandardErrorFile errors(installation_ / "stderr");
    pid_t pid = starved_widget({.silenceLimit = 1000ms, .longestStarvedSilence = 4000ms}, "never");
    ASSERT_GT(pid, 0);

    // The first line tells the judgement at the limit; the second the
    // replacement, at the longest silence when the first was right.
    const std::string busy = line(sentences::kWidgetSilentWhileTheMachineIsBusy);
    const std::string stuck = line(sentences::kWidgetSilentReplaced);
    const std::string tooLong = line(sentences::kWidgetStarvedReplaced);
    ASSERT_TRUE(mirel::testing::waitFor([&] {
        auto text = errors.text();
        return text.find(stuck) != std::string::npos || text.find(tooLong) != std::string::npos;
    })) << "the widget was never replaced";
    EXPECT_EQ(errors.text(), busy + tooLong);
    await_exit(pid);
    EXPECT_GT(next_start(), 0);
}

// Starved past the limit, then let go: the widget asks again, and the
// desktop answers the same widget.
TEST_F(WidgetSilence, AStarvedWidgetThatSpeaksAgainIsKept)
{
    StandardErrorFile errors(installation_ / "stderr");
    pid_t pid = starved_widget(
        {.silenceLimit = 1000ms}, "let-go", "@1 " + kAsk + "@1 spin-until-file " + cue("never").string() + "\n");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(mirel::testing::waitFor([&] {
        return errors.text().find(line(sentences::kWidgetSilentWhileTheMachineIsBusy)) != std::string::npos;
    })) << errors.text();
    starved_->letGo();
    give("let-go");
    EXPECT_EQ(next_read_by(pid), R"({"appVersion":"0.2.0","type":"config"})");
    EXPECT_TRUE(reads_an_answer(pid));
    EXPECT_TRUE(reads_an_answer(pid)) << "the widget was replaced before it spoke again";
}

} // namespace
} // namespace mirel_desktop_lib::notch

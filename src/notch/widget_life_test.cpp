// When a widget that ended comes back, and when a silent one counts as
// hung, as tables of moments in virtual time.

#include <gtest/gtest.h>

#include "common/time/clock.h"
#include "src/notch/asked_prompts.h"
#include "src/notch/last_replies.h"
#include "src/notch/restart_backoff.h"
#include "src/notch/silence_judge.h"
#include "src/notch/widget_pulse.h"

namespace mirel_desktop_lib::notch {
namespace {

using namespace std::chrono_literals;

TEST(RestartBackoff, NineAtOnceThenEveryHalfMinuteWhileItKeepsEndingAndAtOnceAfterAQuietMinute)
{
    struct End {
        std::chrono::milliseconds at; // since the first start
        std::chrono::milliseconds wait;
        bool slowsDown;
    };
    std::vector<End> ends;
    // A crash at start, every 100 ms: nine come back at once.
    for (int i = 1; i <= 9; ++i)
        ends.push_back({i * 100ms, 0ms, false});
    ends.insert(ends.end(), {
                                {1000ms, 30s, true}, // the tenth within a minute
                                {31100ms, 30s, false},
                                {61200ms, 30s, false}, // the first ends have aged, still slow
                                {91300ms, 30s, false},
                                // Lived more than a minute: at once again.
                                {190000ms, 0ms, false},
                                {190100ms, 0ms, false},
                            });
    RestartBackoff backoff;
    const auto start = std::chrono::steady_clock::time_point{} + 1h;
    for (const End& end : ends) {
        SCOPED_TRACE(end.at.count());
        auto restart = backoff.after_end(start + end.at);
        EXPECT_EQ(restart.wait, end.wait);
        EXPECT_EQ(restart.slowsDown, end.slowsDown);
    }
    // Tests shorten the pause.
    RestartBackoff shortened;
    for (int i = 1; i <= 9; ++i)
        (void)shortened.after_end(start + i * 10ms, 500ms);
    EXPECT_EQ(shortened.after_end(start + 100ms, 500ms).wait, 500ms);
}

TEST(WidgetPulse, SilentOnlyAfterItWasHeardAskingAndThenSaidNothingForTheLimit)
{
    struct Step {
        const char* what;
        std::chrono::milliseconds advance;
        std::optional<bool> heard; // a line: true for a permission request
        bool silent;
        std::optional<std::chrono::milliseconds> silentIn; // when the watch looks next; none: never
        int firstRequests; // how often the watch has been told of the first request so far
    };
    const Step steps[] = {
        {"starting, not heard yet", 20s, std::nullopt, false, std::nullopt, 0},
        {"other lines do not arm it", 0ms, false, false, std::nullopt, 0},
        {"long after them", 20s, std::nullopt, false, std::nullopt, 0},
        {"the first permission request", 0ms, true, false, 8s, 1},
        {"a huge reply costs a few requests", 7999ms, std::nullopt, false, 1ms, 1},
        {"any line resets the silence", 0ms, false, false, 8s, 1},
        {"within the limit", 7s, std::nullopt, false, 1s, 1},
        {"past it", 1s, std::nullopt, true, 0ms, 1},
        {"heard again", 0ms, true, false, 8s, 1},
    };
    mirel::ManualClock clock;
    int firstRequests = 0;
    WidgetPulse pulse(clock, 8s, [&] { ++firstRequests; });
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        clock.advance(step.advance);
        if (step.heard)
            pulse.heard(*step.heard);
        EXPECT_EQ(pulse.silent(), step.silent);
        auto at = pulse.silent_at();
        ASSERT_EQ(at.has_value(), step.silentIn.has_value());
        if (at) {
            EXPECT_EQ(*at - clock.now(), *step.silentIn);
        }
        EXPECT_EQ(firstRequests, step.firstRequests);
    }
}

// A hold of the desktop's keyboard is judged whether or not the widget was
// heard asking for the screen permission: held for the hold's limit without a word that it let go,
// the widget counts as silent, and the watch is told to look sooner as each
// hold begins.
TEST(WidgetPulse, HeldTooLongOnceItHoldsTheKeyboardForTheHoldsLimit)
{
    struct Step {
        const char* what;
        std::chrono::milliseconds advance;
        std::optional<bool> holds; // a keyboard-hold line: whether it holds
        bool asks; // a permission request
        bool heldTooLong;
        std::optional<std::chrono::milliseconds> silentIn;
        int sooner; // how often the watch has been told to look sooner
    };
    const Step steps[] = {
        {"starting, holding nothing", 20s, std::nullopt, false, false, std::nullopt, 0},
        {"a hold before any request", 0ms, true, false, false, 1s, 1},
        {"within its limit", 999ms, std::nullopt, false, false, 1ms, 1},
        {"let go", 0ms, false, false, false, std::nullopt, 1},
        {"long after", 20s, std::nullopt, false, false, std::nullopt, 1},
        {"the first request", 0ms, std::nullopt, true, false, 8s, 2},
        {"a hold while asking", 1s, true, false, false, 1s, 3},
        {"a request does not end it", 500ms, std::nullopt, true, false, 500ms, 3},
        {"past its limit", 500ms, std::nullopt, false, true, 0ms, 3},
        {"let go at last", 0ms, false, false, false, 8s, 3},
    };
    mirel::ManualClock clock;
    int sooner = 0;
    WidgetPulse pulse(clock, 8s, [&] { ++sooner; }, 1s);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        clock.advance(step.advance);
        if (step.holds) {
            pulse.heard(false);
            pulse.holds(*step.holds);
        }
        if (step.asks)
            pulse.heard(true);
        EXPECT_EQ(pulse.held_too_long(), step.heldTooLong);
        EXPECT_EQ(pulse.silent(), step.heldTooLong);
        auto at = pulse.silent_at();
        ASSERT_EQ(at.has_value(), step.silentIn.has_value());
        if (at) {
            EXPECT_EQ(*at - clock.now(), *step.silentIn);
        }
        EXPECT_EQ(sooner, step.sooner);
    }
}

// What the watch makes of a widget silent since 0 s, its silence reaching
// the limit at 8 s, as it reads its main thread: the reading 2 s before the
// limit, the judgement at it, and while it is starved a look every 2 s
// until the longest silence, a minute. Each scenario a judge of its own.
TEST(SilenceJudge, TellsAWidgetStuckOnItsOwnFromOneTheMachineKeepsWaiting)
{
    using Verdict = SilenceJudge::Verdict;
    using ms = std::chrono::milliseconds;
    auto thread = [](char state, ms onProcessor, ms waited, std::uint64_t majorFaults = 0) {
        return std::optional<mirel::ProcessProgress>(mirel::ProcessProgress{state, onProcessor, waited, majorFaults});
    };
    const std::optional<mirel::ProcessProgress> unread;
    struct Step {
        ms at; // since the silence began
        std::optional<mirel::ProcessProgress> read;
        Verdict verdict;
        bool firstStarved;
        ms nextLook; // since the silence began
        ms limit = 8s; // when the silence reaches the limit
    };
    struct Scenario {
        const char* what;
        std::vector<Step> steps;
    };
    const Scenario scenarios[] = {
        {"asleep for good", {{6s, thread('S', 0ms, 0ms), Verdict::Wait, false, 8s},
                                {8s, thread('S', 0ms, 0ms), Verdict::Stuck, false, 10s}}},
        {"stopped", {{6s, thread('S', 0ms, 0ms), Verdict::Wait, false, 8s},
                        {8s, thread('T', 0ms, 0ms), Verdict::Stuck, false, 10s}}},
        {"ended, not yet reaped", {{6s, thread('R', 0ms, 0ms), Verdict::Wait, false, 8s},
                                      {8s, thread('Z', 0ms, 0ms), Verdict::Stuck, false, 10s}}},
        {"looping on a free processor", {{6s, thread('R', 0ms, 0ms), Verdict::Wait, false, 8s},
                                            {8s, thread('R', 1990ms, 5ms), Verdict::Stuck, false, 10s}}},
        {"asleep after waiting a little for processors",
            {{6s, thread('S', 0ms, 0ms), Verdict::Wait, false, 8s},
                {8s, thread('S', 100ms, 499ms), Verdict::Stuck, false, 10s}}},
        {"waited a quarter of the time for processors",
            {{6s, thread('S', 0ms, 0ms), Verdict::Wait, false, 8s},
                {8s, thread('S', 100ms, 500ms), Verdict::Starved, true, 10s}}},
        {"runnable, hardly run, until the longest silence",
            {{6s, thread('R', 0ms, 0ms), Verdict::Wait, false, 8s},
                {8s, thread('R', 10ms, 0ms), Verdict::Starved, true, 10s},
                {10s, thread('R', 20ms, 0ms), Verdict::Starved, false, 12s},
                {58s, thread('R', 30ms, 0ms), Verdict::Starved, false, 60s},
                {60s, thread('R', 40ms, 0ms), Verdict::StarvedTooLong, false, 60s}}},
        {"paging its memory back in", {{6s, thread('S', 0ms, 0ms, 10), Verdict::Wait, false, 8s},
                                          {8s, thread('S', 0ms, 0ms, 11), Verdict::Starved, true, 10s}}},
        {"waiting uninterruptibly", {{6s, thread('S', 0ms, 0ms), Verdict::Wait, false, 8s},
                                        {8s, thread('D', 0ms, 0ms), Verdict::Starved, true, 10s}}},
        {"starved, then stopped", {{6s, thread('R', 0ms, 0ms), Verdict::Wait, false, 8s},
                                      {8s, thread('R', 0ms, 0ms), Verdict::Starved, true, 10s},
                                      {10s, thread('T', 0ms, 0ms), Verdict::Stuck, false, 12s}}},
        {"starved, then looping freely", {{6s, thread('R', 0ms, 0ms), Verdict::Wait, false, 8s},
                                             {8s, thread('R', 0ms, 1s), Verdict::Starved, true, 10s},
                                             {10s, thread('R', 2s, 1s), Verdict::Stuck, false, 12s}}},
        {"the watch came late and the widget is runnable",
            {{9s, thread('R', 0ms, 0ms), Verdict::Wait, false, 11s},
                {11s, thread('R', 5ms, 0ms), Verdict::Starved, true, 13s}}},
        {"the watch came late and the widget is asleep",
            {{9s, thread('S', 0ms, 0ms), Verdict::Wait, false, 11s},
                {11s, thread('S', 0ms, 0ms), Verdict::Stuck, false, 13s}}},
        {"the kernel tells nothing", {{6s, unread, Verdict::Wait, false, 6s}, {8s, unread, Verdict::Stuck, false, 6s}}},
        {"starved, then it speaks: a new silence, told no more",
            {{6s, thread('R', 0ms, 0ms), Verdict::Wait, false, 8s},
                {8s, thread('R', 0ms, 0ms), Verdict::Starved, true, 10s},
                // Heard at 9 s: the limit moves to 17 s, and the reading
                // of the silence before counts for nothing.
                {15s, thread('S', 0ms, 0ms), Verdict::Wait, false, 17s, 17s},
                {17s, thread('R', 0ms, 0ms), Verdict::Starved, false, 19s, 17s}}},
    };
    const auto began = SilenceJudge::TimePoint{} + 1h;
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.what);
        std::optional<mirel::ProcessProgress> current;
        pid_t asked = 0;
        SilenceJudge judge(
            42,
            [&](pid_t pid) {
                asked = pid;
                return current;
            },
            8s, 60s);
        EXPECT_EQ(judge.next_look(began + 8s), began + 6s) << "the first look";
        for (const Step& step : scenario.steps) {
            SCOPED_TRACE(step.at.count());
            current = step.read;
            auto look = judge.look(began + step.limit, began + step.at);
            EXPECT_EQ(asked, 42);
            EXPECT_EQ(look.verdict, step.verdict);
            EXPECT_EQ(look.firstStarved, step.firstStarved);
            EXPECT_EQ(judge.next_look(began + step.limit) - began, step.nextLook);
        }
    }
}

// The last reply of each tab, newest first, for as long as the tab is open
// and one of the sixteen tabs replied to last.
TEST(LastReplies, KeepsTheLastReplyOfEachOpenTabNewestFirst)
{
    LastReplies replies;
    auto none = [](const std::string&) { return false; };
    EXPECT_TRUE(replies.kept(none).empty());
    replies.written("T1", "a");
    replies.written("T2", "b");
    replies.written("", "no tab");
    EXPECT_EQ(replies.kept(none), (std::vector<std::string>{"b", "a"}));
    replies.written("T1", "c");
    EXPECT_EQ(replies.kept(none), (std::vector<std::string>{"c", "b"}));
    EXPECT_EQ(replies.kept([](const std::string& tabId) { return tabId == "T1"; }), (std::vector<std::string>{"b"}));
    replies.tab_closed("T2");
    EXPECT_EQ(replies.kept(none), (std::vector<std::string>{"c"}));

    for (int tab = 0; tab < 17; ++tab)
        replies.written("N" + std::to_string(tab), std::to_string(tab));
    auto kept = replies.kept(none);
    ASSERT_EQ(kept.size(), LastReplies::kKept);
    EXPECT_EQ(kept.front(), "16");
    EXPECT_EQ(kept.back(), "1");
}

// What of a prompt goes along with its reply, and for how long it is kept:
// until answered, and never more than the newest sixteen.
TEST(AskedPrompts, KeepsWhatTheTabShowedUntilAnsweredAndNoMoreThanSixteen)
{
    using nlohmann::json;
    AskedPrompts asked;
    auto prompt = [](int n) {
        return json({{"type", "prompt"}, {"id", "P" + std::to_string(n)}, {"tabId", "T"}, {"text", "Q"},
            {"computer", false}});
    };
    auto reply = [](int n) { return json({{"type", "reply"}, {"id", "P" + std::to_string(n)}, {"text", "A"}}); };

    asked.asked(1, {{"type", "prompt"}, {"id", "P0"}, {"tabId", "T"}, {"text", "Sum?"}, {"agentId", "a"},
                       {"attachments", {"/tmp/a.csv"}}, {"computer", true}});
    auto answer = asked.with_prompt(reply(0));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->askedBy, 1u);
    EXPECT_EQ(answer->reply, json({{"type", "reply"}, {"id", "P0"}, {"text", "A"},
                                 {"prompt", {{"text", "Sum?"}, {"agentId", "a"}, {"attachments", {"/tmp/a.csv"}}}}}));
    asked.answered(reply(0));
    EXPECT_FALSE(asked.with_prompt(reply(0)));

    asked.asked(1, {{"type", "prompt"}, {"id", 5}, {"text", "no text id"}});
    EXPECT_FALSE(asked.with_prompt({{"type", "reply"}, {"id", 5}}));
    EXPECT_FALSE(asked.with_prompt(json::array()));

    // A prompt that is never answered goes once sixteen newer ones wait.
    for (int n = 1; n <= 17; ++n)
        asked.asked(2, prompt(n));
    EXPECT_FALSE(asked.with_prompt(reply(1)));
    for (int n = 2; n <= 17; ++n)
        EXPECT_TRUE(asked.with_prompt(reply(n))) << n;
    // The same prompt again is kept once, as the newest.
    asked.asked(3, prompt(2));
    asked.asked(3, prompt(18));
    EXPECT_TRUE(asked.with_prompt(reply(2)));
    EXPECT_EQ(asked.with_prompt(reply(2))->askedBy, 3u);
    EXPECT_FALSE(asked.with_prompt(reply(3)));
}

// The prompts a widget started now shows waiting: not those answered, not
// those of a closed tab, not those without a tab.
TEST(AskedPrompts, WaitingAreThePromptsOfOpenTabsNotYetAnswered)
{
    using nlohmann::json;
    AskedPrompts asked;
    asked.asked(1, {{"type", "prompt"}, {"id", "P1"}, {"tabId", "T1"}, {"text", "alpha"}, {"agentId", "a"}});
    asked.asked(1, {{"type", "prompt"}, {"id", "P2"}, {"tabId", "T2"}, {"text", "bravo"}, {"agentId", "a"}});
    asked.asked(1, {{"type", "prompt"}, {"id", "P3"}, {"text", "no tab"}});
    asked.asked(2, {{"type", "prompt"}, {"id", "P4"}, {"tabId", "T3"}, {"text", "charlie"}});
    asked.answered({{"type", "reply"}, {"id", "P4"}});
    EXPECT_EQ(asked.waiting(),
        json::parse(R"([{"id":"P1","prompt":{"agentId":"a","text":"alpha"},"tabId":"T1"},
                        {"id":"P2","prompt":{"agentId":"a","text":"bravo"},"tabId":"T2"}])"));
    asked.tab_closed("T1");
    EXPECT_EQ(asked.waiting(), json::parse(R"([{"id":"P2","prompt":{"agentId":"a","text":"bravo"},"tabId":"T2"}])"));
    EXPECT_FALSE(asked.with_prompt({{"type", "reply"}, {"id", "P1"}}));
    asked.tab_closed("T2");
    EXPECT_EQ(asked.waiting(), json::array());
}

} // namespace
} // namespace mirel_desktop_lib::notch

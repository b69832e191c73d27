#include <csignal>
#include <fstream>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/time/clock.h"
#include "src/activity/activity.h"
#include "src/notch/access.h"
#include "src/notch/notch.h"
#include "src/notch/reader.h"
#include "src/notch/widget_watch.h"
#include "src/notch/testing/notch_channel.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::notch {
namespace {

using nlohmann::json;
using Event = testing::RecordingPage::Event;
using activity::Activity;
using testing::NotchChannel;
using testing::StandardErrorFile;

// The installation's programs lie side by side with its resource folder
// beside them; the folder is taken as named, a link to it included.
TEST(NotchProgram, LiesBesideTheResourceFolder)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/mirel/resources", "/opt/mirel/mirel-notch"},
        {"/opt/mirel/resources/", "/opt/mirel/mirel-notch"},
        {"/opt/mirel/./resources", "/opt/mirel/mirel-notch"},
        {"/home/u/link-to-resources", "/home/u/mirel-notch"},
        // A path, never a bare name that a start could look up in PATH.
        {"resources", "./mirel-notch"},
    };
    for (const auto& [resources, program] : cases) {
        SCOPED_TRACE(resources);
        EXPECT_EQ(installed_notch_program(resources), std::filesystem::path(program));
    }
}

TEST_F(NotchChannel, FirstSendStartsTheWidgetAndLaterSendsReuseIt)
{
    ASSERT_TRUE(send({{"type", "open-widget"}}));
    pid_t pid = next_start();
    EXPECT_EQ(next_read(), std::make_pair(pid, std::string(R"({"type":"open-widget"})")));
    ASSERT_TRUE(send({{"type", "reset"}}));
    EXPECT_EQ(next_read(), std::make_pair(pid, std::string(R"({"type":"reset"})")));
    EXPECT_FALSE(t_->page->wait_for([](const Event& e) { return e.payload.value("type", "") == "fake-started"; },
        startsSeen_, std::chrono::milliseconds(0)));
}

TEST_F(NotchChannel, PendingPromptsGetAFailedReplyEachAndAreNoLongerPending)
{
    auto& activity = *t_->states.activity;
    activity.track({{"type", "prompt"}, {"id", "P1"}, {"tabId", "T1"}, {"text", "hi"}});
    activity.track({{"type", "prompt"}, {"id", "P2"}, {"text", "no tab"}});
    fail_pending_prompts(t_->app, notch());
    next_start();
    EXPECT_EQ(json::parse(next_read().second),
        json({{"type", "reply"}, {"id", "P1"}, {"tabId", "T1"}, {"failed", true}, {"media", json::array()},
            {"text", "The reply was interrupted. Send the prompt again."}}));
    EXPECT_EQ(json::parse(next_read().second),
        json({{"type", "reply"}, {"id", "P2"}, {"failed", true}, {"media", json::array()},
            {"text", "The reply was interrupted. Send the prompt again."}}));
    EXPECT_TRUE(activity.snapshot().pendingPrompts.empty());
    EXPECT_TRUE(activity.pending_prompts().empty());
}

TEST_F(NotchChannel, ConfigIsReadAndStampedWithTheVersion)
{
    auto config = json::parse(
        R"({"type":"config","appVersion":"9","globalAccess":{"screenEnabled":true,"services":{"gmail":false}}})");
    t_->states.access->calendar = true;
    ASSERT_TRUE(send(config));
    EXPECT_EQ(next_read().second,
        R"({"appVersion":"0.2.0","globalAccess":{"screenEnabled":true,"services":{"gmail":false}},"type":"config"})");
    auto& access = *t_->states.access;
    EXPECT_TRUE(access.screen);
    EXPECT_FALSE(access.gmail);
    EXPECT_TRUE(access.calendar);
}

TEST_F(NotchChannel, AWidgetThatCannotStartStillLetsConfigThrough)
{
    auto program = installed_notch_program(resources());
    std::filesystem::remove(program);
    std::ofstream(program) << "not a program";
    std::filesystem::permissions(program, std::filesystem::perms::owner_read);
    auto sent = send(json::parse(R"({"type":"config","globalAccess":{"screenEnabled":true}})"), true);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), "Permission denied");
    EXPECT_TRUE(t_->states.access->screen);
}

TEST_F(NotchChannel, AWidgetThatEndsIsReplacedAtOnceAndGetsTheLastConfigFirst)
{
    // The third widget fails as soon as it has its configuration, as one
    // that crashes at start would.
    script("@3 await config\n@3 exit 3\n");
    ASSERT_TRUE(send(json::parse(R"({"type":"config","width":400})")));
    ASSERT_TRUE(send(json::parse(R"({"type":"config","width":500,"appVersion":"9"})")));
    pid_t pid = next_start();
    ASSERT_GT(pid, 0);
    // A widget started for a config gets that one line, not the last one before it.
    EXPECT_EQ(next_read(), std::make_pair(pid, std::string(R"({"appVersion":"0.2.0","type":"config","width":400})")));
    const std::string last = R"({"appVersion":"0.2.0","type":"config","width":500})";
    EXPECT_EQ(next_read(), std::make_pair(pid, last));

    struct End {
        const char* how;
        int signal; // 0: the widget ends by itself
    };
    for (const End& end : {End{"killed", SIGKILL}, End{"crashed", SIGSEGV}, End{"exited with 3", 0}}) {
        SCOPED_TRACE(end.how);
        if (end.signal) {
            ASSERT_EQ(::kill(pid, end.signal), 0);
        }
        // Nothing is sent: the new widget starts because the last one ended.
        pid_t next = next_start();
        ASSERT_GT(next, 0);
        EXPECT_NE(next, pid);
        EXPECT_EQ(next_read(), std::make_pair(next, last));
        pid = next;
    }
    ASSERT_TRUE(send({{"type", "open-widget"}}));
    EXPECT_EQ(next_read(), std::make_pair(pid, std::string(R"({"type":"open-widget"})")));
    EXPECT_FALSE(starts_within(std::chrono::milliseconds(0)));
}

// Never without a widget: one that keeps ending comes back at once nine
// times, then after a pause of half a minute each time (one line says so),
// unless a send wants it sooner.
TEST_F(NotchChannel, AWidgetThatKeepsEndingComesBackEveryHalfMinuteOrWithTheNextSend)
{
    auto& clock = use_manual_clock();
    StandardErrorFile errors(installation_ / "stderr");
    // The widget whose end makes the next one wait was open: the next one
    // comes back hidden all the same.
    script("@19 send {\"type\":\"widget-visibility\",\"open\":true}\n@19 send {\"type\":\"close-tab\",\"tabId\":\"T\"}\n");
    ASSERT_TRUE(send({{"type", "config"}}));
    pid_t pid = next_start();
    ASSERT_GT(pid, 0);
    auto end = [&] {
        EXPECT_EQ(::kill(pid, SIGKILL), 0);
        pid = next_start();
    };
    for (int i = 1; i <= 9; ++i) {
        SCOPED_TRACE(i);
        end();
        ASSERT_GT(pid, 0);
    }
    // Ends a minute old no longer count.
    clock.advance(std::chrono::seconds(60));
    for (int i = 1; i <= 9; ++i) {
        SCOPED_TRACE(i);
        end();
        ASSERT_GT(pid, 0);
    }
    // The tenth within this minute: the next one waits.
    std::size_t seen = 0;
    ASSERT_TRUE(t_->page->wait_for([](const Event& e) { return e.payload.value("type", "") == "close-tab"; }, seen));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    look(pid);
    std::string expected = std::string(sentences::kWidgetRestartsSlowed) + "\n";
    EXPECT_EQ(errors.text(), expected);
    EXPECT_FALSE(child_recorded());
    const auto paused = starts();
    clock.advance(std::chrono::seconds(29));
    look();
    EXPECT_EQ(starts(), paused);
    clock.advance(std::chrono::seconds(1));
    look();
    EXPECT_EQ(starts(), paused + 1);
    pid = next_start();
    ASSERT_GT(pid, 0);
    // Past the reads of the ended widgets: the configuration comes first.
    std::pair<pid_t, std::string> read;
    do {
        read = next_read();
    } while (read.first != pid && read.first > 0);
    EXPECT_EQ(read.second, R"({"appVersion":"0.2.0","type":"config"})");
    ASSERT_TRUE(send({{"type", "open-widget"}}));
    EXPECT_EQ(next_read_by(pid), R"({"type":"open-widget"})");

    // Still ending: the pause again, without a second line.
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    look(pid);
    EXPECT_FALSE(child_recorded());
    // A send does not wait for it, and the pause then starts nothing more.
    ASSERT_TRUE(send({{"type", "open-widget"}}));
    pid = next_start();
    ASSERT_GT(pid, 0);
    do {
        read = next_read();
    } while (read.first != pid && read.first > 0);
    EXPECT_EQ(read.second, R"({"appVersion":"0.2.0","type":"config"})");
    EXPECT_EQ(next_read(), std::make_pair(pid, std::string(R"({"type":"open-widget"})")));
    const auto sent = starts();
    clock.advance(std::chrono::seconds(30));
    look();
    EXPECT_EQ(starts(), sent);

    // Nor does a pause bring back a widget stopped on purpose meanwhile.
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    look(pid);
    EXPECT_FALSE(child_recorded());
    stop_notch_helper(notch());
    clock.advance(std::chrono::seconds(30));
    look();
    EXPECT_EQ(starts(), sent);
    EXPECT_EQ(errors.text(), expected);
}

// A widget that asked for the screen permission and then fell silent
// (stopped, or its GUI thread stuck) is killed and replaced once the
// silence has lasted the limit; the new one gets the configuration and the
// reply the silent one was sent.
TEST_F(NotchChannel, AWidgetSilentAfterItsPermissionRequestsIsKilledAndReplaced)
{
    auto& clock = use_manual_clock();
    StandardErrorFile errors(installation_ / "stderr");
    script("@1 send {\"type\":\"screen-permission-status\"}\n@1 pause 600000\n");
    ASSERT_TRUE(send({{"type", "config"}}));
    pid_t silent = next_start();
    ASSERT_GT(silent, 0);
    (void)next_read(); // the configuration
    // Its permission request was heard: the desktop answered it.
    auto answer = json::parse(next_read().second);
    EXPECT_EQ(answer.value("type", ""), "screen-permission-status");
    // A reply it may never show.
    const std::string reply = R"({"id":"P1","tabId":"T1","text":"Kept.","type":"reply"})";
    ASSERT_TRUE(send(json::parse(reply)));
    EXPECT_EQ(next_read(), std::make_pair(silent, reply));
    clock.advance(std::chrono::milliseconds(7900));
    look();
    EXPECT_EQ(starts(), 1u);
    clock.advance(std::chrono::milliseconds(100));
    look();
    EXPECT_EQ(starts(), 2u);
    pid_t next = next_start();
    ASSERT_GT(next, 0);
    EXPECT_NE(next, silent);
    await_exit(silent);
    EXPECT_EQ(::kill(silent, 0), -1);
    EXPECT_EQ(errors.text(), std::string(sentences::kWidgetSilentReplaced) + "\n");
    std::pair<pid_t, std::string> read;
    do {
        read = next_read();
    } while (read.first != next && read.first > 0);
    EXPECT_EQ(read.second, R"({"appVersion":"0.2.0","type":"config"})");
    EXPECT_EQ(next_read(), std::make_pair(next, reply));
    // The new one has not asked yet: its silence is not judged.
    clock.advance(std::chrono::seconds(60));
    look();
    EXPECT_EQ(starts(), 2u);
    EXPECT_TRUE(child_recorded());
}

// A widget that says it holds the desktop's keyboard, and then says nothing
// more (stopped, or its GUI thread stuck), is killed and replaced once it
// has held it for the hold's limit, long before its silence would count;
// one that said it let go is left alone.
TEST_F(NotchChannel, AWidgetThatKeepsHoldingTheKeyboardIsReplacedAfterTheHoldsLimit)
{
    auto& clock = use_manual_clock();
    StandardErrorFile errors(installation_ / "stderr");
    // Each ends with a permission request, whose answer says the desktop read what came
    // before it.
    const std::string hold = "send {\"held\":true,\"type\":\"keyboard-hold\"}\n";
    const std::string letGo = "send {\"held\":false,\"type\":\"keyboard-hold\"}\n";
    const std::string ask = "send {\"type\":\"screen-permission-status\"}\n";
    const std::string pause = "pause 600000\n";
    script("@1 " + hold + "@1 " + letGo + "@1 " + ask + "@1 " + pause + "@2 " + hold + "@2 " + ask + "@2 " + pause);
    ASSERT_TRUE(send({{"type", "config"}}));
    pid_t letGoFirst = next_start();
    ASSERT_GT(letGoFirst, 0);
    EXPECT_EQ(next_read_by(letGoFirst), R"({"appVersion":"0.2.0","type":"config"})");
    EXPECT_EQ(json::parse(next_read_by(letGoFirst)).value("type", ""), "screen-permission-status");
    clock.advance(std::chrono::seconds(2));
    look();
    EXPECT_EQ(starts(), 1u) << "a widget that let go of the keyboard was replaced";

    ASSERT_EQ(::kill(letGoFirst, SIGKILL), 0);
    look(letGoFirst);
    pid_t holding = next_start();
    ASSERT_GT(holding, 0);
    EXPECT_EQ(next_read_by(holding), R"({"appVersion":"0.2.0","type":"config"})");
    EXPECT_EQ(json::parse(next_read_by(holding)).value("type", ""), "screen-permission-status");
    clock.advance(std::chrono::milliseconds(900));
    look();
    EXPECT_EQ(starts(), 2u);
    clock.advance(std::chrono::milliseconds(100));
    look();
    EXPECT_EQ(starts(), 3u);
    await_exit(holding);
    EXPECT_EQ(::kill(holding, 0), -1);
    EXPECT_EQ(errors.text(), std::string(sentences::kWidgetHeldTheKeyboardReplaced) + "\n");
}

// The watch times itself on the channel's clock, the system's here: with
// nobody looking for it, a widget silent after its request is replaced once the
// silence has lasted the limit, and a widget that keeps ending comes back
// once its pause is over.
TEST_F(NotchChannel, TheWatchWakesByItselfWhenASilenceOrAPauseEnds)
{
    restart_with({.slowRestartWait = std::chrono::milliseconds(200), .silenceLimit = std::chrono::milliseconds(200)});
    StandardErrorFile errors(installation_ / "stderr");
    script("@1 send {\"type\":\"screen-permission-status\"}\n@1 pause 600000\n");
    ASSERT_TRUE(send({{"type", "config"}}));
    pid_t silent = next_start();
    ASSERT_GT(silent, 0);
    pid_t pid = next_start();
    ASSERT_GT(pid, 0);
    EXPECT_NE(pid, silent);
    EXPECT_EQ(errors.text(), std::string(sentences::kWidgetSilentReplaced) + "\n");

    // Its end was the first of ten within a minute: eight more come back at
    // once, the tenth after the pause.
    for (int end = 2; end <= 10; ++end) {
        SCOPED_TRACE(end);
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        pid = next_start();
        ASSERT_GT(pid, 0);
    }
    EXPECT_EQ(errors.text(), std::string(sentences::kWidgetSilentReplaced) + "\n"
            + std::string(sentences::kWidgetRestartsSlowed) + "\n");
}

// A reply goes to the widget that sent its prompt as the page wrote it.
// A widget that never saw the prompt (started after that one ended, by
// itself or on purpose, before the reply or after it) gets the prompt
// along: its text, attachments and agent, as the tab showed them. Once
// answered, a prompt is kept only with the reply, the tab's last, which a
// later widget gets again.
TEST_F(NotchChannel, AReplyGoesWithItsPromptToAWidgetThatNeverSawIt)
{
    auto& clock = use_manual_clock();
    auto prompt = [](const std::string& id, const std::string& text) {
        return json({{"type", "prompt"}, {"id", id}, {"tabId", "T1"}, {"text", text}, {"agentId", "a"},
            {"attachments", {"/tmp/" + id + ".txt"}}, {"computer", false}});
    };
    auto reply = [](const std::string& id, const std::string& text) {
        return json({{"type", "reply"}, {"id", id}, {"tabId", "T1"}, {"text", text}, {"failed", false},
            {"media", json::array()}});
    };
    auto withPrompt = [&](const std::string& id, const std::string& text, const std::string& asked) {
        json line = reply(id, text);
        line["prompt"] = {{"text", asked}, {"agentId", "a"}, {"attachments", {"/tmp/" + id + ".txt"}}};
        return line.dump();
    };
    // What a widget started while the prompt waits is handed after its
    // configuration: the prompt's tab, waiting.
    auto waiting = [](const std::string& id, const std::string& asked) {
        return json({{"type", "restore"}, {"open", false},
                        {"waiting", {{{"id", id}, {"tabId", "T1"},
                                        {"prompt", {{"text", asked}, {"agentId", "a"}, {"attachments", {"/tmp/" + id + ".txt"}}}}}}}})
            .dump();
    };
    std::size_t promptsSeen = 0;
    auto heard = [&](const std::string& id) {
        return t_->page
            ->wait_for([&](const Event& e) { return e.payload.value("type", "") == "prompt"
                                                && e.payload.value("id", "") == id; },
                promptsSeen)
            .has_value();
    };
    script("@1 send " + prompt("P1", "First?").dump() + "\n@1 await One.\n@1 send " + prompt("P2", "Second?").dump()
        + "\n@2 await Two.\n@2 send " + prompt("P3", "Third?").dump() + "\n");

    ASSERT_TRUE(send({{"type", "open-widget"}}));
    pid_t first = next_start();
    EXPECT_EQ(next_read_by(first), R"({"type":"open-widget"})");
    ASSERT_TRUE(heard("P1"));
    ASSERT_TRUE(send(reply("P1", "One.")));
    EXPECT_EQ(next_read_by(first), reply("P1", "One.").dump());

    // Killed with a prompt waiting: the next widget gets the reply it was
    // sent again, and the reply that comes later, each with its prompt.
    ASSERT_TRUE(heard("P2"));
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    pid_t second = next_start();
    EXPECT_EQ(next_read_by(second), waiting("P2", "Second?"));
    EXPECT_EQ(next_read_by(second), withPrompt("P1", "One.", "First?"));
    ASSERT_TRUE(send(reply("P2", "Two.")));
    EXPECT_EQ(next_read_by(second), withPrompt("P2", "Two.", "Second?"));

    // Stopped with a prompt of its own waiting: the reply starts a widget.
    ASSERT_TRUE(heard("P3"));
    stop_notch_helper(notch());
    ASSERT_TRUE(send(reply("P3", "Three.")));
    pid_t third = next_start();
    EXPECT_EQ(next_read_by(third), waiting("P3", "Third?"));
    // A tab shows only its last exchange.
    EXPECT_EQ(next_read_by(third), withPrompt("P2", "Two.", "Second?"));
    EXPECT_EQ(next_read_by(third), withPrompt("P3", "Three.", "Third?"));

    // However long ago, the tab's last reply comes back with it.
    clock.advance(std::chrono::minutes(10));
    ASSERT_EQ(::kill(third, SIGKILL), 0);
    pid_t fourth = next_start();
    EXPECT_EQ(next_read_by(fourth), withPrompt("P3", "Three.", "Third?"));
    ASSERT_TRUE(send({{"type", "open-widget"}}));
    EXPECT_EQ(next_read_by(fourth), R"({"type":"open-widget"})");
    ASSERT_TRUE(send(reply("P3", "Again.")));
    EXPECT_EQ(next_read_by(fourth), reply("P3", "Again.").dump());
}

// A widget started after one that ended comes back as that one was, as its
// lines told: open when it was open, with the prompt still answered waiting
// in its tab, and nothing of a tab it closed, neither the reply kept for a
// later widget nor a prompt. Hidden and with nothing waiting, it is told
// nothing.
TEST_F(NotchChannel, AWidgetComesBackOpenWithItsWaitingPromptAndNothingOfAClosedTab)
{
    auto prompt = [](const std::string& id, const std::string& tabId) {
        return json({{"type", "prompt"}, {"id", id}, {"tabId", tabId}, {"text", id + "?"}, {"agentId", "a"}});
    };
    auto visibility = [](bool open) { return json({{"type", "widget-visibility"}, {"open", open}}).dump(); };
    auto closeTab = [](const std::string& tabId) { return json({{"type", "close-tab"}, {"tabId", tabId}}).dump(); };
    script("@1 send " + visibility(true) + "\n@1 send " + prompt("P1", "T1").dump() + "\n@1 await One.\n@1 send "
        + closeTab("T1") + "\n@1 send " + prompt("P2", "T2").dump() + "\n@2 send " + visibility(false)
        + "\n@2 send " + closeTab("T2") + "\n");
    std::size_t seen = 0;
    auto heard = [&](const std::string& type, const std::string& key, const std::string& value) {
        return t_->page
            ->wait_for([&](const Event& e) { return e.payload.value("type", "") == type
                                                && e.payload.value(key, "") == value; },
                seen)
            .has_value();
    };

    ASSERT_TRUE(send({{"type", "open-widget"}}));
    pid_t first = next_start();
    EXPECT_EQ(next_read_by(first), R"({"type":"open-widget"})");
    ASSERT_TRUE(heard("prompt", "id", "P1"));
    json reply = {{"type", "reply"}, {"id", "P1"}, {"tabId", "T1"}, {"text", "One."}, {"failed", false}};
    ASSERT_TRUE(send(reply));
    EXPECT_EQ(next_read_by(first), reply.dump());
    ASSERT_TRUE(heard("close-tab", "tabId", "T1"));
    ASSERT_TRUE(heard("prompt", "id", "P2"));
    // The page never hears the widget tell whether it is open.
    std::size_t fromTheStart = 0;
    EXPECT_FALSE(t_->page->wait_for([](const Event& e) { return e.payload.value("type", "") == "widget-visibility"; },
        fromTheStart, std::chrono::milliseconds(0)));

    ASSERT_EQ(::kill(first, SIGKILL), 0);
    pid_t second = next_start();
    EXPECT_EQ(next_read_by(second),
        json({{"type", "restore"}, {"open", true},
                 {"waiting", {{{"id", "P2"}, {"tabId", "T2"}, {"prompt", {{"text", "P2?"}, {"agentId", "a"}}}}}}})
            .dump());
    ASSERT_TRUE(send({{"type", "open-widget"}}));
    EXPECT_EQ(next_read_by(second), R"({"type":"open-widget"})") << "a reply of the closed tab came back";

    // Closed, and the waiting prompt's tab closed too: the next one is
    // told nothing.
    ASSERT_TRUE(heard("close-tab", "tabId", "T2"));
    ASSERT_EQ(::kill(second, SIGKILL), 0);
    pid_t third = next_start();
    ASSERT_TRUE(send({{"type", "open-widget"}}));
    EXPECT_EQ(next_read_by(third), R"({"type":"open-widget"})");
}

TEST_F(NotchChannel, AWidgetStoppedOnPurposeOrEndingAsTheApplicationQuitsIsNotReplaced)
{
    ASSERT_TRUE(send({{"type", "one"}}));
    pid_t stopped = next_start();
    ASSERT_GT(stopped, 0);
    stop_notch_helper(notch());
    look(stopped);
    EXPECT_EQ(starts(), 1u);
    EXPECT_FALSE(child_recorded());

    // The widget asks the application to quit, and ends while it does.
    script("@2 send {\"type\":\"quit\"}\n");
    ASSERT_TRUE(send({{"type", "two"}}));
    pid_t quitting = next_start();
    ASSERT_GT(quitting, 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (t_->exitCode != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(t_->exitCode, 0);
    (void)::kill(quitting, SIGKILL); // it may have ended already
    look(quitting);
    EXPECT_EQ(starts(), 2u);
    EXPECT_FALSE(child_recorded());
}

TEST_F(NotchChannel, ASendThatRacesTheExitFailsAndTheWidgetAfterItGetsTheNextLine)
{
    // The first widget stops reading but lives on: exactly the moment in
    // which its end is not yet visible to the poll.
    script("@1 close-input\n@1 pause 600000\n");
    (void)send({{"type", "first"}}, true);
    pid_t first = next_start();
    ASSERT_GT(first, 0);
    auto raced = send({{"type", "raced"}}, true);
    ASSERT_FALSE(raced);
    EXPECT_EQ(raced.error(), "Broken pipe");
    ::kill(first, SIGKILL);
    await_exit(first);
    // Its end brings the next widget, whether the watch or this send sees it first.
    ASSERT_TRUE(send({{"type", "after"}}));
    pid_t second = next_start();
    EXPECT_NE(first, second);
    EXPECT_EQ(next_read(), std::make_pair(second, std::string(R"({"type":"after"})")));
}

TEST_F(NotchChannel, AWidgetThatStopsReadingIsStoppedAtTheDeadlineAndReplaced)
{
    script("@1 read-later\n@1 pause 600000\n");
    restart_with({.writeDeadline = std::chrono::milliseconds(300)});
    ASSERT_TRUE(send({{"type", "config"}}));
    pid_t hung = next_start();
    // Far more than the pipe holds: the write runs into the deadline.
    auto stuck = send({{"type", "big"}, {"text", std::string(100'000, 'x')}}, true);
    ASSERT_FALSE(stuck);
    EXPECT_EQ(stuck.error(), sentences::kWidgetRestartedAfterHang);
    // Killed and reaped before the send returned, and already replaced by
    // one that has the configuration (and nothing of the line it choked on).
    EXPECT_EQ(::kill(hung, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_TRUE(child_recorded());
    pid_t second = next_start();
    EXPECT_NE(second, hung);
    EXPECT_EQ(next_read(), std::make_pair(second, std::string(R"({"appVersion":"0.2.0","type":"config"})")));
    ASSERT_TRUE(send({{"type", "after"}}));
    EXPECT_EQ(next_read(), std::make_pair(second, std::string(R"({"type":"after"})")));
    EXPECT_FALSE(starts_within(std::chrono::milliseconds(0)));
}

TEST_F(NotchChannel, ASlowWidgetWithinTheDeadlineGetsTheWholeLine)
{
    // Reads only after a pause, well inside the deadline (made long: a
    // loaded machine may start the widget late): nothing is lost.
    restart_with({.writeDeadline = std::chrono::minutes(10)});
    script("read-later\npause 200\n");
    std::string text(300'000, 'y');
    ASSERT_TRUE(send({{"type", "big"}, {"text", text}}));
    pid_t pid = next_start();
    EXPECT_EQ(next_read(), std::make_pair(pid, R"({"text":")" + text + R"(","type":"big"})"));
}

TEST_F(NotchChannel, StopKillsAndReapsTheWidget)
{
    stop_notch_helper(notch()); // nothing recorded: nothing happens
    ASSERT_TRUE(send({{"type", "one"}}));
    pid_t first = next_start();
    stop_notch_helper(notch());
    // Reaped before the call returned: the pid is gone.
    EXPECT_EQ(::kill(first, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    ASSERT_TRUE(send({{"type", "two"}}));
    EXPECT_NE(next_start(), first);
}

TEST_F(NotchChannel, LaterChildrenDoNotInheritTheWidgetsPipes)
{
    ASSERT_TRUE(send({{"type", "one"}}));
    (void)next_start();
    std::string pipe;
    {
        auto state = notch().hold();
        ASSERT_TRUE(state->child);
        char target[256] = {};
        auto link = "/proc/self/fd/" + std::to_string(state->child->standardInput());
        ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
        pipe = target;
    }
    mirel::SpawnOptions options;
    options.executable = "/bin/sh";
    options.arguments = {"-c", "for f in /proc/self/fd/*; do readlink \"$f\"; done"};
    options.standardOutput = mirel::StdioMode::Pipe;
    auto child = mirel::Process::spawn(options);
    ASSERT_TRUE(child);
    std::string listing;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(child->standardOutput(), buffer, sizeof buffer)) > 0)
        listing.append(buffer, static_cast<std::size_t>(got));
    child->wait();
    EXPECT_NE(listing.find("pipe:"), std::string::npos); // its own output
    EXPECT_EQ(listing.find(pipe), std::string::npos) << pipe;
}

TEST_F(NotchChannel, OpenChatDeliversOpenWidgetEachTime)
{
    t_->shell->run_setup();
    t_->shell->dispatch_menu_item("mirel-open");
    pid_t pid = next_start();
    t_->shell->dispatch_menu_item("quit-not-an-item");
    t_->shell->dispatch_menu_item("copy");
    t_->shell->dispatch_menu_item("mirel-open");
    EXPECT_EQ(next_read(), std::make_pair(pid, std::string(R"({"type":"open-widget"})")));
    EXPECT_EQ(next_read(), std::make_pair(pid, std::string(R"({"type":"open-widget"})")));
}

} // namespace
} // namespace mirel_desktop_lib::notch

/*
 * Drives one `Controller` through `ModelHarness`: a test feeds inbound JSON with `receive`, calls
 * the controller's methods or hands it raw key input, moves the harness clock or scheduler on, and
 * then checks the model, the fake panel's counters and the messages the controller wrote (`take`
 * by type, `answers`, `sent`). Timers run only when `h.scheduler.advance` is called, so every
 * delay in these tests is exact virtual time. The cases cover the configuration and the widget
 * switch, the permission polls, agent reviews, a capture and a computer task contending for the
 * screen, the right Super double tap, push-to-talk, and an "open-widget" that comes before the
 * models are listed.
 */
#include <gtest/gtest.h>

#include "native/notch/Sentences.h"
#include "native/notch/testing/ModelHarness.h"
#include "native/notch/testing/VoiceHarness.h"
#include "native/notch/voice/VoiceCatalog.h"

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;
using testing::ModelHarness;
using nlohmann::json;

// A review payload as the desktop sends it, with a change to send a message; only `id` and, in one
// test, `expires` vary between the tests that use it.
json review(const std::string& id, double expires = 1'900'000'000)
{
    return {{"id", id}, {"email", "me@example.com"}, {"service", "gmail"}, {"target", ""}, {"expires", expires},
        {"change", {{"operation", "send"}, {"title", "Hi"}, {"body", ""}, {"recipient", "you@example.com"},
                       {"start", ""}, {"end", ""}}}};
}

// A configuration enables the widget, fills the agents and picks the first agent for the current
// tab and the voice, while screen capture still waits for its permission answer.
TEST(Controller, ConfigDeliversAgentsAndSwitches)
{
    ModelHarness h;
    EXPECT_FALSE(h.controller->widgetEnabled());
    // Three agents are given, but only two reach the model: the one with just an id and no name is
    // dropped. "big" is not a number, so that agent's `contextLimit` reads as 0.
    h.receive(ModelHarness::config(json::array({{{"id", "a1"}, {"name", "Mirel"}, {"contextLimit", "big"}},
        {{"id", "a2"}, {"name", "Second"}, {"speechLanguage", "fr"}}, {{"id", "nameless"}}})));
    EXPECT_TRUE(h.controller->widgetEnabled());
    EXPECT_EQ(h.controller->menuBar()->version.get(), "0.2.0");
    ASSERT_EQ(h.state().agents.get().size(), 2u);
    EXPECT_EQ(h.state().agents.get()[0].contextLimit, 0);
    EXPECT_EQ(h.state().agents.get()[1].voiceConfiguration.speechLanguage, "fr");
    // No tab had an agent yet, so the first listed agent becomes the current tab's and the
    // voice's.
    EXPECT_EQ(h.state().chats().current().agentId, "a1"); // the first agent is chosen
    EXPECT_EQ(h.controller->voice().configuration().agentId, "a1");
    EXPECT_TRUE(h.state().globalScreenEnabled);
    // Screen access can be on in the configuration while capture stays disallowed until a
    // "screen-permission-status" says `allowed`.
    EXPECT_FALSE(h.state().screenCaptureAllowed); // no permission answer yet
    h.receive({{"type", "screen-permission-status"}, {"allowed", true}});
    EXPECT_TRUE(h.state().screenCaptureAllowed);

    // Without "menuModels" that can chat, every way of opening is closed.
    h.controller->open(true);
    EXPECT_TRUE(h.state().expanded);
    // The same configuration with an empty "menuModels" list: the widget is disabled, the open
    // widget collapses, the panel hides, and a later `open(true)` does nothing.
    auto noChat = ModelHarness::config();
    noChat["menuModels"] = json::array();
    h.receive(noChat);
    EXPECT_FALSE(h.controller->widgetEnabled());
    EXPECT_FALSE(h.state().expanded);
    EXPECT_FALSE(h.panel.visible);
    h.controller->open(true);
    EXPECT_FALSE(h.state().expanded);
}

// Tabs whose agent is no longer listed are closed, but only when the configuration carries an
// "agents" key at all.
TEST(Controller, ConfigClosesTabsOfAgentsThatLeftButNotWithoutAnAgentList)
{
    ModelHarness h;
    h.configure(ModelHarness::config(json::array({{{"id", "a1"}, {"name", "One"}}, {{"id", "a2"}, {"name", "Two"}}})));
    // Adding a tab for a2 selects it, so its id is read right after; selecting the first tab again
    // leaves a2's tab unselected.
    h.state().editChats([](ChatTabs& chats) { chats.add(std::string("a2")); });
    std::string a2Tab = h.state().chats().selected;
    // A selected tab whose agent left takes the first agent instead; an
    // unselected one is closed.
    h.state().selectTab(h.state().chats().items[0].id);

    // A configuration without the "agents" key is not an empty agent list: both tabs stay and no
    // "close-tab" is written.
    json withoutAgents = ModelHarness::config();
    withoutAgents.erase("agents");
    h.receive(withoutAgents);
    EXPECT_EQ(h.state().chats().items.size(), 2u);
    EXPECT_TRUE(h.take("close-tab").empty());

    // The default configuration no longer lists a2, so its unselected tab is closed with exactly
    // one "close-tab" carrying that tab's id, and one tab remains.
    h.receive(ModelHarness::config());
    auto closes = h.take("close-tab");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0]["tabId"], a2Tab);
    EXPECT_EQ(h.state().chats().items.size(), 1u);
}

// The permission poll's answers switch tab features off when a permission is missing, and a
// repeated answer must not touch the model.
TEST(Controller, LosingScreenPermissionTurnsScreenContextAndComputerUseOff)
{
    ModelHarness h;
    h.configure();
    // A second tab is added, and both tabs get screen context and computer mode on.
    h.state().editChats([](ChatTabs& chats) {
        chats.add(std::string("a1"));
        for (auto& tab : chats.items)
            tab.screenContext = tab.computerMode = true;
    });
    // The change counter is compared before and after, so a repeat of the same "allowed" answer
    // has to leave the model unchanged.
    auto changes = h.state().changed.count();
    h.receive({{"type", "screen-permission-status"}, {"allowed", true}});
    EXPECT_EQ(h.state().changed.count(), changes); // the answer every 2 s changes nothing

    // With accessibility gone, the next status turns computer mode off on every tab but keeps
    // screen context, since screen permission alone still holds.
    h.accessibility = false;
    h.receive({{"type", "screen-permission-status"}, {"allowed", true}});
    for (const auto& tab : h.state().chats().items) {
        EXPECT_FALSE(tab.computerMode);
        EXPECT_TRUE(tab.screenContext);
    }
    // A status without "allowed" counts as not allowed: capture is disallowed and every tab loses
    // screen context.
    h.receive({{"type", "screen-permission-status"}});
    EXPECT_FALSE(h.state().screenCaptureAllowed);
    for (const auto& tab : h.state().chats().items)
        EXPECT_FALSE(tab.screenContext);
}

// A review with no waiting prompt to match is declined at once, and one whose `expires` is not a
// number gets no answer at all.
TEST(Controller, ReviewsNobodyWaitsForAreDeclined)
{
    ModelHarness h;
    h.configure();
    // R0 comes before any prompt is waiting; RX's string `expires` keeps it out of the answers
    // listed below.
    h.receive({{"type", "agent-review"}, {"review", review("R0")}});
    h.receive({{"type", "agent-review"}, {"review", [] { auto r = review("RX"); r["expires"] = "soon"; return r; }()}});
    auto prompt = h.sendDraft("mail her");
    ASSERT_TRUE(prompt);
    // R1 comes while a prompt waits but names another conversation, so it is declined like R0 and
    // no review is shown.
    h.receive({{"type", "agent-review"}, {"review", review("R1")}, {"conversationId", "OTHER"}});
    EXPECT_EQ(h.answers(),
        (std::vector<json>{{{"type", "agent-review-decision"}, {"id", "R0"}, {"approve", false}},
            {{"type", "agent-review-decision"}, {"id", "R1"}, {"approve", false}}}));
    EXPECT_FALSE(h.state().review.get());
}

// A review for the waiting prompt brings its tab forward and opens the widget; errors count only
// for that review's id.
TEST(Controller, AReviewForTheWaitingTabIsShownAndErrorsStayWithIt)
{
    ModelHarness h;
    h.configure();
    auto prompt = h.sendDraft("mail her");
    ASSERT_TRUE(prompt);
    // Adding a tab after sending moves the selection away from the waiting prompt's tab, so the
    // check below shows the review selecting it again.
    h.state().editChats([](ChatTabs& chats) { chats.add(std::string("a1")); });
    h.receive({{"type", "agent-review"}, {"review", review("R1")}});
    ASSERT_TRUE(h.state().review.get());
    EXPECT_EQ(h.state().chats().selected, (*prompt)["tabId"]);
    EXPECT_TRUE(h.state().expanded);
    EXPECT_TRUE(h.panel.visible);
    // The review clears the panel's text focus exactly once and writes no answer while the user
    // has not decided.
    EXPECT_EQ(h.panel.textFocusCleared, 1);
    EXPECT_TRUE(h.answers().empty());

    // An error for a different id leaves the shown review's error empty.
    h.receive({{"type", "agent-review-error"}, {"id", "R2"}, {"error", "other review"}});
    EXPECT_EQ(h.state().reviewError.get(), "");
    // After approval the review waits for the desktop; an error for R1 without an "error" text
    // still shows the no-longer-active sentence and ends the wait.
    h.state().decideReview(true);
    EXPECT_TRUE(h.state().reviewWaiting);
    h.receive({{"type", "agent-review-error"}, {"id", "R1"}});
    EXPECT_EQ(h.state().reviewError.get(), sentences::kRequestNoLongerActive);
    EXPECT_FALSE(h.state().reviewWaiting);

    // A close without ending the conversation cannot dismiss it; Escape's does.
    h.controller->close(false, false);
    EXPECT_TRUE(h.state().expanded);
    h.sent.clear();
    h.controller->close(false, true);
    EXPECT_FALSE(h.state().expanded);
    EXPECT_FALSE(h.state().review.get());
    EXPECT_EQ(h.sent.front(), json({{"type", "agent-review-decision"}, {"id", "R1"}, {"approve", false}}));
    EXPECT_EQ(h.take("close-tab").size(), 2u);
}

// "screen-tool-hide" with an id hides the panel, answers 100 ms later with the display chosen at
// the request, and shows the panel again on its own later.
TEST(Controller, ScreenToolHideAnswersAfterATenthOfASecondAndShowsThePanelAgain)
{
    ModelHarness h;
    // A second display is added to the right of the harness's own and the pointer put on it, so
    // the answer below names display 2.
    h.screens.push_back({.frame = {1440, 0, 1920, 1080}});
    h.pointer = {1600, 50};
    // Without an id the request is ignored and the panel stays opaque.
    h.receive({{"type", "screen-tool-hide"}});
    EXPECT_EQ(h.panel.alphaValue, 1);
    h.receive({{"type", "screen-tool-hide"}, {"id", "S1"}});
    EXPECT_EQ(h.panel.alphaValue, 0);
    h.pointer = {100, 50}; // the display is the one at the request
    h.scheduler.advance(99ms);
    EXPECT_TRUE(h.answers().empty());
    h.scheduler.advance(1ms);
    EXPECT_EQ(h.answers(), (std::vector<json>{{{"display", 2}, {"id", "S1"}, {"type", "screen-tool-ready"}}}));
    // At 17.1 s after the request the panel is still hidden and at 18.1 s it shows again, so the
    // hide ends between those two points.
    h.scheduler.advance(17s);
    EXPECT_EQ(h.panel.alphaValue, 0);
    h.scheduler.advance(1s);
    EXPECT_EQ(h.panel.alphaValue, 1);
}

// A computer-use start is accepted only for the id of the prompt that is waiting; between steps
// the widget may open, during one it may not.
TEST(Controller, ComputerUseStartsOnlyForTheWaitingPrompt)
{
    ModelHarness h;
    h.configure();
    // No prompt is waiting, so both starts are refused as busy; the one without "id" is answered
    // with an empty id.
    h.receive({{"type", "computer-native"}, {"id", "C1"}, {"requestId", "R1"}, {"phase", "start"}});
    h.receive({{"type", "computer-native"}, {"requestId", "R1"}, {"phase", "start"}});
    EXPECT_EQ(h.answers(),
        (std::vector<json>{{{"type", "computer-native-result"}, {"id", "C1"}, {"error", sentences::kWidgetBusy}},
            {{"type", "computer-native-result"}, {"id", ""}, {"error", sentences::kWidgetBusy}}}));
    h.sent.clear();

    auto prompt = h.sendDraft("open the file");
    ASSERT_TRUE(prompt);
    std::string request = (*prompt)["id"];
    // Opening first shows that an accepted start books the screen for the computer task, hands it
    // the screen and collapses the widget.
    h.controller->open(true);
    h.receive({{"type", "computer-native"}, {"id", "C2"}, {"requestId", request}, {"phase", "start"}});
    EXPECT_EQ(h.controller->screen().task(), ScreenHolder::ComputerTask);
    EXPECT_TRUE(h.state().computerRunning);
    EXPECT_EQ(h.controller->screen().holder(), ScreenHolder::ComputerTask);
    EXPECT_FALSE(h.state().expanded);
    // A second start for the same request while one runs still gets an answer carrying its own id.
    h.receive({{"type", "computer-native"}, {"id", "C3"}, {"requestId", request}, {"phase", "start"}});
    EXPECT_EQ(h.answers().back()["id"], "C3");

    h.controller->open(true); // during a step the widget does not open
    EXPECT_FALSE(h.state().expanded);
    // "idle" gives the screen back to the user while the task keeps its booking until "finish";
    // opening then leaves the keyboard count unchanged.
    h.receive({{"type", "computer-native"}, {"requestId", request}, {"phase", "idle"}});
    EXPECT_TRUE(h.controller->screen().userHolds());
    int keyboard = h.panel.keyboardTaken;
    h.controller->open(true); // between steps it opens, leaving the keyboard alone
    EXPECT_TRUE(h.state().expanded);
    EXPECT_EQ(h.panel.keyboardTaken, keyboard);

    // "finish" clears the booking and the running flag.
    h.receive({{"type", "computer-native"}, {"requestId", request}, {"phase", "finish"}});
    EXPECT_FALSE(h.controller->screen().task());
    EXPECT_FALSE(h.state().computerRunning);
}

// A capture and a computer-use task each book the screen from start to
// end: the one that comes while the other runs is turned away, and each
// end frees the screen for the other.
TEST(Controller, ACaptureAndAComputerTaskNeverShareTheScreen)
{
    // Uses the screen-context prompt and a computer task for the same request to show the arbiter
    // turning away whichever comes second.
    ModelHarness h;
    h.configure();
    // One frame plus 50 ms lets a due capture go out; the last "screen-capture" written is
    // returned, or null JSON when none was.
    auto captureNow = [&h] {
        h.runFrames(1);
        h.scheduler.advance(50ms);
        auto captures = h.take("screen-capture");
        return captures.empty() ? json() : captures.back();
    };
    h.state().editChats([](ChatTabs& chats) { chats.current().screenContext = true; });
    // With screen context on, sending holds the prompt for its screenshot, so `sendDraft` gives
    // nothing back and the request id is read from the tab.
    EXPECT_FALSE(h.sendDraft("what is on screen?"));
    std::string request = h.state().chats().current().request.value_or("");
    json capture = captureNow();
    ASSERT_TRUE(capture.is_object());

    // While the capture has the screen, the computer start is refused as busy and the task does
    // not run.
    h.receive({{"type", "computer-native"}, {"id", "C1"}, {"requestId", request}, {"phase", "start"}});
    EXPECT_EQ(h.take("computer-native-result"),
        (std::vector<json>{{{"type", "computer-native-result"}, {"id", "C1"}, {"error", sentences::kWidgetBusy}}}));
    EXPECT_FALSE(h.state().computerRunning);

    // The matching capture result sends the held prompt and frees the screen, so the next start is
    // accepted without any result message.
    h.receive({{"type", "screen-capture-result"}, {"id", capture["id"]}, {"tabId", capture["tabId"]},
        {"path", "/tmp/shot.png"}});
    EXPECT_EQ(h.take("prompt").size(), 1u);
    h.receive({{"type", "computer-native"}, {"id", "C2"}, {"requestId", request}, {"phase", "start"}});
    EXPECT_TRUE(h.take("computer-native-result").empty());
    EXPECT_TRUE(h.state().computerRunning);

    // Between steps the widget may open, but the task keeps the screen booked.
    h.receive({{"type", "computer-native"}, {"requestId", request}, {"phase", "idle"}});
    h.receive({{"type", "reply"}, {"id", request}, {"tabId", capture["tabId"]}, {"text", "Done."}});
    EXPECT_FALSE(h.sendDraft("and now?"));
    EXPECT_EQ(h.state().chats().current().response, sentences::kCouldNotCaptureScreen);
    EXPECT_TRUE(captureNow().is_null());

    // Once "finish" frees the screen, sending the restored draft again leads to a capture.
    h.receive({{"type", "computer-native"}, {"requestId", request}, {"phase", "finish"}});
    EXPECT_FALSE(h.state().computerRunning);
    h.state().send();
    EXPECT_TRUE(captureNow().is_object());
}

// The screen-context road: the prompt waits for its screenshot.
class ScreenContext : public ::testing::Test {
protected:
    // Each test starts with a screen-context prompt held for its screenshot: the widget collapses
    // for the capture, and one frame plus 50 ms writes one "screen-capture" for the tab on display
    // 1 with the panel fully transparent.
    void SetUp() override
    {
        h.configure();
        h.controller->open(true);
        h.state().editChats([](ChatTabs& chats) { chats.current().screenContext = true; });
        auto sentPrompt = h.sendDraft("what is this?");
        EXPECT_FALSE(sentPrompt);
        const ChatTab& held = h.state().chats().current();
        ASSERT_TRUE(held.pending);
        // The held prompt's request id and tab id are kept as JSON so the results can be matched
        // against them.
        prompt = {{"id", held.request.value_or("")}, {"tabId", held.id}};
        EXPECT_TRUE(h.state().capturingScreen);
        EXPECT_FALSE(h.state().expanded);
        h.runFrames(1);
        h.scheduler.advance(50ms);
        auto captures = h.take("screen-capture");
        ASSERT_EQ(captures.size(), 1u);
        capture = captures[0];
        EXPECT_EQ(capture["tabId"], prompt["tabId"]);
        EXPECT_EQ(capture["display"], 1);
        EXPECT_EQ(h.panel.alphaValue, 0);
    }

    // Looks the tab up by id on each call, so the checks see the tab as it is after each message.
    const ChatTab& tab() { return *h.state().chats().find(prompt["tabId"]); }

    ModelHarness h;
    json prompt;
    json capture;
};

TEST_F(ScreenContext, TheScreenshotJoinsThePrompt)
{
    // A result for the right tab with a different capture id is ignored and sends nothing.
    h.receive({{"type", "screen-capture-result"}, {"id", "other"}, {"tabId", prompt["tabId"]}, {"path", "/x.png"}});
    EXPECT_TRUE(h.take("prompt").empty());
    // The matching result sends the held prompt with the same id and the path as its one
    // attachment, records the file on the tab, reopens the widget and makes the panel opaque
    // again.
    h.receive({{"type", "screen-capture-result"}, {"id", capture["id"]}, {"tabId", prompt["tabId"]},
        {"path", "/tmp/shot.png"}});
    auto prompts = h.take("prompt");
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0]["attachments"], json::array({"/tmp/shot.png"}));
    EXPECT_EQ(prompts[0]["id"], prompt["id"]);
    EXPECT_EQ(tab().sentFiles, std::vector<std::filesystem::path>{"/tmp/shot.png"});
    EXPECT_TRUE(h.state().expanded);
    EXPECT_EQ(h.panel.alphaValue, 1);
    EXPECT_FALSE(h.state().capturingScreen);
}

TEST_F(ScreenContext, AFailedScreenshotFailsThePromptAndRestoresTheDraft)
{
    // A result without "path" is a failed screenshot: nothing is sent, the tab stops waiting,
    // shows the could-not-capture response and notice, gets its draft back, and the widget
    // reopens.
    h.receive({{"type", "screen-capture-result"}, {"id", capture["id"]}, {"tabId", prompt["tabId"]}});
    EXPECT_TRUE(h.take("prompt").empty());
    EXPECT_EQ(h.state().fileNotice.get(), sentences::kCouldNotCaptureScreen);
    EXPECT_FALSE(tab().pending);
    EXPECT_EQ(tab().response, sentences::kCouldNotCaptureScreen);
    EXPECT_EQ(tab().draft, "what is this?");
    EXPECT_TRUE(h.state().expanded);
}

TEST_F(ScreenContext, ScreenAccessSwitchedOffFailsThePrompt)
{
    // A configuration turning screen access off while the screenshot is awaited fails the prompt,
    // turns the tab's screen context off and leaves the screen with the user.
    auto off = ModelHarness::config();
    off["globalAccess"]["screenEnabled"] = false;
    h.receive(off);
    EXPECT_FALSE(tab().pending);
    EXPECT_EQ(tab().response, sentences::kScreenCaptureTurnedOff);
    EXPECT_EQ(tab().draft, "what is this?");
    EXPECT_FALSE(tab().screenContext);
    EXPECT_FALSE(h.controller->screen().task());
    EXPECT_TRUE(h.controller->screen().userHolds());
    EXPECT_FALSE(h.state().capturingScreen);
    // A late result is ignored.
    h.receive({{"type", "screen-capture-result"}, {"id", capture["id"]}, {"tabId", prompt["tabId"]}, {"path", "/a"}});
    EXPECT_TRUE(h.take("prompt").empty());
}

// With the panel held by another window the capture cannot start, so the prompt fails at once
// instead of staying pending; once that window is gone, sending again captures.
TEST(Controller, ACaptureThatCannotStartFailsThePromptInsteadOfBlockingTheWidget)
{
    ModelHarness h;
    h.configure();
    h.controller->setExternalWindow(true); // another window of the widget holds the panel
    h.state().editChats([](ChatTabs& chats) { chats.current().screenContext = true; });
    EXPECT_FALSE(h.sendDraft("look"));
    EXPECT_FALSE(h.state().capturingScreen);
    EXPECT_FALSE(h.state().anyPending());
    EXPECT_EQ(h.state().chats().current().response, sentences::kCouldNotCaptureScreen);
    EXPECT_EQ(h.state().draft(), "look");
    EXPECT_EQ(h.state().fileNotice.get(), sentences::kCouldNotCaptureScreen);

    h.controller->setExternalWindow(false);
    h.state().send();
    h.runFrames(1);
    h.scheduler.advance(50ms);
    EXPECT_EQ(h.take("screen-capture").size(), 1u);
}

// Screen permission is requested on the scheduler's timer, not per frame: 5 s of 1 ms steps yield
// three requests, the first at the start and each later one more than 2 s and at most 2 s plus 20
// ms after the last.
TEST(Controller, PermissionRequestsAtMostEveryTwoSeconds)
{
    ModelHarness h;
    // The frames ask for nothing: the requests keep a timer of their own.
    for (int i = 0; i < 200; ++i)
        h.controller->runFrame();
    EXPECT_TRUE(h.take("screen-permission-status").empty());

    std::vector<mirel::Clock::Steady::time_point> times;
    auto start = h.clock.now();
    for (int i = 0; i < 5000; ++i) {
        // Running what is due before each check means a request is stamped with the exact time it
        // went out.
        h.scheduler.advance(0ms); // what is due now
        if (!h.take("screen-permission-status").empty())
            times.push_back(h.clock.now());
        h.scheduler.advance(1ms);
    }
    ASSERT_EQ(times.size(), 3u);
    EXPECT_EQ(times[0], start);
    for (std::size_t i = 1; i < times.size(); ++i) {
        EXPECT_GT(times[i] - times[i - 1], 2s);
        EXPECT_LE(times[i] - times[i - 1], 2s + 20ms);
    }
}

// The microphone permission is read again on a timer a little over a second apart, with no frames
// run.
TEST(Controller, TheMicrophonePermissionIsReadAgainEverySecondWithoutFrames)
{
    ModelHarness h;
    // The first read runs at time zero and finds the fake microphone authorized.
    h.scheduler.advance(0ms);
    auto& voice = h.controller->voice();
    EXPECT_EQ(voice.state().microphonePermission, MicrophoneStatus::Authorized);
    h.microphone->set(MicrophoneStatus::Denied);
    h.scheduler.advance(1s);
    // At 1 s the denied status is not yet seen; by 1.02 s it is, so the next read falls between
    // those points.
    EXPECT_EQ(voice.state().microphonePermission, MicrophoneStatus::Authorized); // read at most once a second
    h.scheduler.advance(20ms);
    EXPECT_EQ(voice.state().microphonePermission, MicrophoneStatus::Denied);
    h.microphone->set(MicrophoneStatus::Authorized);
    h.scheduler.advance(1020ms);
    EXPECT_EQ(voice.state().microphonePermission, MicrophoneStatus::Authorized);
}

// Two taps of the right Super key open the widget with focus only when a chat model is configured,
// and a failed open closes no menu.
TEST(Controller, ADoubleTapOpensWithFocus)
{
    using Key = RawInput::Key;
    using Kind = RawInput::Kind;
    ModelHarness h;
    // One tap: press, 80 ms held, release, then 100 ms of quiet, timed by the clock alone.
    auto tap = [&] {
        h.controller->rawInput({Kind::KeyDown, Key::RightSuper, 134});
        h.clock.advance(80ms);
        h.controller->rawInput({Kind::KeyUp, Key::RightSuper, 134});
        h.clock.advance(100ms);
    };
    tap();
    tap();
    EXPECT_FALSE(h.state().expanded); // no chat model yet
    EXPECT_EQ(h.panel.openMenusClosed, 0) << "a menu stays open when the widget cannot open";
    // The first two taps came before any configuration, so only the next two make the double tap
    // that opens, taking the keyboard once and asking for focus once.
    h.configure();
    tap();
    tap();
    EXPECT_TRUE(h.state().expanded);
    EXPECT_EQ(h.panel.keyboardTaken, 1);
    EXPECT_EQ(h.state().focusRequest.get(), 1);
}

// The taps stamped by the window system: the controller reads the second
// release long after it happened and opens all the same; while the second
// press is down it says the keys may be the widget's, and not once the
// double tap is done, nor where the widget cannot open.
TEST(Controller, ADoubleTapReadLateOpensAndItsSecondPressIsSeenUnderway)
{
    using Key = RawInput::Key;
    using Kind = RawInput::Kind;
    // The taps' own stamps decide their timing: the clock moves 2 s between events, yet the stamps
    // 80 ms and 120 ms apart still make a double tap.
    ModelHarness h;
    auto doubleTap = [&](std::vector<bool>& underway) {
        const std::uint32_t stamps[] = {5000, 5080, 5200, 5280};
        for (int event = 0; event < 4; ++event) {
            h.controller->rawInput({event % 2 ? Kind::KeyUp : Kind::KeyDown, Key::RightSuper, 134, stamps[event]});
            // Read after each event; it may be true only after the second press and before its
            // release, and never when the widget cannot open.
            underway.push_back(h.controller->secondTapUnderway());
            h.clock.advance(2s); // the program is left waiting between each
        }
    };
    std::vector<bool> cannotOpen;
    doubleTap(cannotOpen);
    EXPECT_EQ(cannotOpen, std::vector<bool>({false, false, false, false})) << "no chat model yet";
    EXPECT_FALSE(h.state().expanded);
    h.configure();
    std::vector<bool> underway;
    doubleTap(underway);
    EXPECT_EQ(underway, std::vector<bool>({false, false, true, false}));
    EXPECT_TRUE(h.state().expanded);
    EXPECT_EQ(h.panel.keyboardTaken, 1);
}

// Whatever is open: over the menu, the menu closes and the widget opens.
TEST(Controller, ADoubleTapOverTheMenuClosesTheMenuAndOpens)
{
    using Key = RawInput::Key;
    using Kind = RawInput::Kind;
    // With the menu-bar menu shown, the double tap closes the open menus once and then opens the
    // widget with the keyboard.
    ModelHarness h;
    h.configure();
    h.controller->menuVisibility(true);
    for (int taps = 0; taps < 2; ++taps) {
        h.controller->rawInput({Kind::KeyDown, Key::RightSuper, 134});
        h.clock.advance(80ms);
        h.controller->rawInput({Kind::KeyUp, Key::RightSuper, 134});
        h.clock.advance(100ms);
    }
    EXPECT_EQ(h.panel.openMenusClosed, 1);
    EXPECT_TRUE(h.state().expanded);
    EXPECT_EQ(h.panel.keyboardTaken, 1);
}

// Holding push-to-talk opens the widget; without dictation enabled the voice shows the
// enable-dictation error, and the release sends no prompt.
TEST(Controller, PushToTalkWithoutDictationShowsTheVoiceError)
{
    ModelHarness h;
    h.configure();
    h.controller->voiceHold(true);
    EXPECT_TRUE(h.state().expanded);
    EXPECT_EQ(h.controller->voice().state().error, sentences::kEnableDictation);
    h.controller->voiceHold(false);
    h.scheduler.advance(1s);
    EXPECT_TRUE(h.take("prompt").empty());
}

// Push-to-talk dictates into the tab while held; the release finishes the
// segment, and what it dictated is sent once the voice has gone quiet,
// which it tells by its own change rather than being asked again and again.
TEST(Controller, PushToTalkSendsWhatItDictatedOnceTheVoiceIsQuiet)
{
    // A fresh folder holds the voice's folders with a model installed, and a fake microphone feeds
    // the fake audio input, so the agent below can dictate.
    auto root = testing::freshFolder("push-to-talk");
    auto microphone = std::make_shared<testing::FakeMicrophone>();
    VoicePeers voice;
    voice.folders = VoiceFolders::under(root);
    voice.audioInput = [microphone]() -> std::unique_ptr<AudioInput> {
        return std::make_unique<testing::FakeAudioInput>(microphone);
    };
    testing::installOmniModel(*voice.folders);
    ModelHarness h(std::move(voice));
    h.configure(ModelHarness::config(json::array({{{"id", "a1"}, {"name", "Mirel"},
        {"transcribeModel", std::string(kOmniModelId)}, {"dictationEnabled", true}}})));

    h.controller->voiceHold(true);
    ASSERT_TRUE(h.controller->voice().state().recording);
    // A little over 0.1 s of loud sound: enough for a last segment.
    microphone->deliver(std::vector<float>(2'000, 0.3f));
    h.controller->voiceHold(false);
    // Running what is due after the release makes the voice ask for one transcription and keep
    // processing, and no prompt goes out meanwhile.
    h.scheduler.advance(0ms);
    auto asked = h.take("voice-api");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["action"], "transcribe");
    EXPECT_TRUE(h.controller->voice().state().processing);
    EXPECT_TRUE(h.take("prompt").empty()) << "nothing is sent while the voice still works";

    // The transcript comes back under the request's id; once that change is run, the dictated text
    // is sent as the prompt.
    h.receive({{"type", "voice-result"}, {"id", asked[0]["id"]}, {"text", "call mum"}});
    h.scheduler.advance(0ms);
    auto sent = h.take("prompt");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["text"], "call mum");
    std::filesystem::remove_all(root);
}

// "open-widget" while Mirel starts (its own start asked for the chat, or a
// second start came meanwhile) comes before the page has listed the models:
// it waits for the configuration that lists them, which opens the chat, or
// the menu where no chat model is installed; the launch it carries ends
// then. Once the models are listed it is answered at once.
TEST(Controller, AnOpenAskedWhileMirelStartsWaitsForTheModelsToBeListed)
{
    // Builds the default configuration with the given model lists and, when the error text is
    // non-empty, a model error.
    auto listed = [](json models, json recommended, std::string error = "") {
        json message = ModelHarness::config();
        message["menuModels"] = std::move(models);
        message["menuRecommendedModels"] = std::move(recommended);
        if (!error.empty())
            message["menuModelError"] = error;
        return message;
    };
    const json chatModel = ModelHarness::config()["menuModels"];
    const json offered = json::array({{{"id", "m"}, {"name", "Model"}, {"capabilities", {"chat"}}, {"size", "1 GB"}}});
    const json speechOnly = json::array({{{"id", "s"}, {"name", "Voice"}, {"capabilities", {"speech"}}, {"size", "1 GB"}}});
    const json nothing = json::array();
    // `decidedBy` is the index of the first configuration after which the open must be answered;
    // `chat` says whether the chat opens or the menu shows.
    struct Case {
        const char* name;
        std::vector<json> configsBefore; // before the open is asked
        std::vector<json> configsAfter; // each one looked at after it came
        std::size_t decidedBy; // the index in configsAfter that answers it
        bool chat; // the chat opens, else the menu
    };
    const std::vector<Case> cases = {
        {"no configuration yet, then the model", {}, {listed(chatModel, nothing)}, 0, true},
        {"a configuration before the listing, then the model", {listed(nothing, nothing)},
            {listed(nothing, nothing), listed(chatModel, nothing)}, 1, true},
        {"no chat model, one offered", {}, {listed(nothing, nothing), listed(nothing, offered)}, 1, false},
        {"a speech model alone", {}, {listed(speechOnly, nothing)}, 0, false},
        {"the listing failed", {}, {listed(nothing, nothing, "Could not start mirel-llama.")}, 0, false},
        {"already listed with the model", {listed(chatModel, nothing)}, {}, 0, true},
        {"already listed without a chat model", {listed(nothing, offered)}, {}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelHarness h;
        for (const auto& message : c.configsBefore)
            h.receive(message);
        h.receive({{"type", "open-widget"}, {"startupId", "launcher/Mirel-1_TIME7"}});
        // Answered means the widget expanded or the menu was shown through the function given to
        // `showMenuWith`.
        auto answered = [&] { return h.state().expanded.get() || h.menusShown > 0; };
        if (c.configsAfter.empty()) {
            EXPECT_TRUE(answered());
        } else {
            // While the open waits for the listing, its launch is not ended yet.
            EXPECT_FALSE(answered()) << "opened before the models were listed";
            EXPECT_TRUE(h.panel.launchesEnded.empty());
        }
        for (std::size_t n = 0; n < c.configsAfter.size(); ++n) {
            h.receive(c.configsAfter[n]);
            EXPECT_EQ(answered(), n >= c.decidedBy) << "after configuration " << n;
        }
        // Either way the open is answered once: the chat takes the keyboard once or the menu shows
        // once, and the startup id's launch ends exactly once.
        EXPECT_EQ(h.state().expanded.get(), c.chat);
        EXPECT_EQ(h.panel.keyboardTaken, c.chat ? 1 : 0);
        EXPECT_EQ(h.menusShown, c.chat ? 0 : 1);
        EXPECT_EQ(h.panel.launchesEnded, std::vector<std::string>{"launcher/Mirel-1_TIME7"});
        // Answered once: a later configuration opens nothing again.
        h.controller->close(false, false);
        h.receive(listed(chatModel, nothing));
        EXPECT_FALSE(h.state().expanded.get());
        EXPECT_EQ(h.menusShown, c.chat ? 0 : 1);
    }
}

// Two starts ask before the listing: one opening answers both, and the
// earlier one's launch ends when the later one comes.
TEST(Controller, OfTwoOpensAskedWhileMirelStartsTheLaterCounts)
{
    // Of opens that come before the listing, a later one ends the earlier one's launch, and the
    // configuration answers only the last with a single open.
    ModelHarness h;
    h.receive({{"type", "open-widget"}, {"startupId", "first"}});
    // The second open has no startup id, so it ends the first launch without adding one of its
    // own.
    h.receive({{"type", "open-widget"}});
    EXPECT_EQ(h.panel.launchesEnded, std::vector<std::string>{"first"});
    h.receive({{"type", "open-widget"}, {"startupId", "third"}});
    h.configure();
    EXPECT_TRUE(h.state().expanded.get());
    EXPECT_EQ(h.panel.keyboardTaken, 1);
    EXPECT_EQ(h.panel.launchesEnded, (std::vector<std::string>{"first", "third"}));
}

// The application menu's items, reached from the status item's context menu.
TEST(Controller, ApplicationMenuItems)
{
    // Before any configuration, About is shown with an empty version and opening from the
    // application menu does nothing; after it, About shows the configured version and the menu
    // opens the widget with the keyboard.
    ModelHarness h;
    h.controller->showAboutMirel();
    h.controller->openFromApplicationMenu(); // no chat model yet
    EXPECT_FALSE(h.state().expanded);

    h.configure();
    h.controller->showAboutMirel();
    EXPECT_EQ(h.aboutShown, (std::vector<std::string>{"", "0.2.0"}));
    h.controller->openFromApplicationMenu();
    EXPECT_TRUE(h.state().expanded);
    EXPECT_EQ(h.panel.keyboardTaken, 1);
}

TEST(Controller, QuitAsksTheDesktop)
{
    // Quitting writes one "quit" message to the desktop and nothing else.
    ModelHarness h;
    h.controller->quitMirel();
    EXPECT_EQ(h.sent, (std::vector<json>{{{"type", "quit"}}}));
}

} // namespace
} // namespace mirel::notch

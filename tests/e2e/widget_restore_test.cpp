// The widget that ends while the user works in it comes back as it was.
// With every program together on a private X server under openbox (with and
// without xcompmgr) and xfwm4: mirel-desktop with its controller page, the
// real widget and mirel-llama, whose inference server (the fake) answers
// the second prompt slowly. The user asks, reads the answer, closes the
// conversation with Escape, opens the widget again and asks anew; the
// widget is killed 0.4 s later. The next widget is open with the keyboard,
// shows the new question waiting for its answer (never the closed
// conversation), and then its answer. Screens are kept in
// build/widget-restore/.

#include <algorithm>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include "common/process/process.h"
#include "tests/e2e/omni_installation.h"
#include "tests/support/child_harness.h"
#include "tests/support/process_tree.h"
// Last: these bring Xlib's macros.
#include "native/notch/testing/CardOnScreen.h"
#include "native/notch/testing/FieldCue.h"
#include "native/notch/testing/WindowManagerFixture.h"
#include "tests/e2e/desk_programs.h"

namespace mirel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ChildHarness;
using testing::TempDir;
using testing::waitFor;

constexpr QSize kScreen{notch::testing::kCardScreenWidth, notch::testing::kCardScreenHeight};
// The open widget's prompt row.
constexpr int kPromptRow = 55;
constexpr const char* kChat = "/v1/chat/completions";
constexpr const char* kFirstAnswer = "Alpha is the first letter.";
constexpr const char* kSecondAnswer = "Bravo comes second.";
// How long the server takes over the second answer: longer than a new
// widget takes to start, even on a busy machine.
constexpr int kSlowAnswerMs = 20000;

class WidgetRestore : public notch::testing::NotchUnderAWindowManager {
protected:
    void SetUp() override
    {
        NotchUnderAWindowManager::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(openTheDeskBelow(desk_, notch::testing::kDesktop));
        std::filesystem::create_directories(shots());

        auto installation = testing::installOmni(home_.path(), resources_.path(), home_ / "bin",
            json::array({{{"body", testing::completion({{"role", "assistant"}, {"content", kFirstAnswer}}, std::nullopt)}},
                {{"delayMs", kSlowAnswerMs},
                    {"body", testing::completion({{"role", "assistant"}, {"content", kSecondAnswer}}, std::nullopt)}}}),
            serverLog_.path());
        ASSERT_NO_FATAL_FAILURE(
            testing::startDesktop(desktop_, server_->display(), home_.path(), resources_.path(), installation));
    }

    void TearDown() override
    {
        if (desktop_ && !desktop_->waitExit(0ms))
            desktop_->kill(SIGTERM);
        if (desktop_ && !desktop_->waitExit(60s))
            desktop_->kill(SIGKILL);
        NotchUnderAWindowManager::TearDown();
    }

    std::filesystem::path shots() const { return testing::buildDirectory() / "widget-restore"; }
    void screenshot(const std::string& name)
    {
        std::string manager = GetParam();
        std::replace(manager.begin(), manager.end(), '+', '-');
        EXPECT_TRUE(desk_->saveScreenshot(shots() / (name + "-" + manager + ".png")));
    }

    // The desktop's running widget other than `gone`; -1 when none runs.
    pid_t widgetOtherThan(pid_t gone)
    {
        for (pid_t child : testing::childrenOf(desktop_->pid())) {
            if (child != gone && testing::isRunning(child) && testing::processName(child) == "mirel-notch")
                return child;
        }
        return -1;
    }

    // Whether `widget` shows its prompt row and the row shows the field's
    // cue of the typing: the widget is open and has the keyboard.
    bool openWithTheKeyboard(pid_t widget, std::chrono::milliseconds limit)
    {
        return waitFor([&] { return desk_->processShowingAt(kScreen.width() / 2, kPromptRow) == widget; }, limit)
            && notch::testing::showsItHasTheTyping(
                notch::testing::cueOnScreen(*desk_, notch::testing::promptRowOnAScreen(kScreen.width())), 5s);
    }
    // Double taps until `widget` is open with the keyboard (it may still be
    // starting).
    bool openByDoubleTap(pid_t widget, std::chrono::milliseconds limit)
    {
        return waitFor(
            [&] {
                desk_->doubleTapRightSuper();
                return openWithTheKeyboard(widget, 2s);
            },
            limit);
    }

    // The server's chat requests so far, and the ones it has answered.
    std::size_t asked() { return serverLog_.requests(kChat).size(); }
    std::size_t answered()
    {
        auto answers = serverLog_.events("answered");
        return std::size_t(std::count_if(
            answers.begin(), answers.end(), [](const json& line) { return line.value("path", "") == kChat; }));
    }

    // The card under the prompt row, and whether it shows a reply's text
    // (the line that stands for an awaited one is grey).
    std::optional<QRect> card() { return notch::testing::drawnCard(*desk_, kScreen, kPromptRow); }
    bool cardShowsReply(bool replied)
    {
        auto shown = card();
        return shown && notch::testing::showsReplyText(*desk_, *shown) == replied;
    }
    // What the sent prompt's bubble holds, as its Copy button copies it.
    std::optional<std::string> copiedQuestion()
    {
        auto bubble = notch::testing::settledBubble(*desk_);
        if (bubble.top < 0)
            return std::nullopt;
        QPoint copy = notch::testing::sentCopyButton(bubble);
        desk_->click(copy.x(), copy.y());
        std::optional<std::string> copied;
        waitFor([&] { return (copied = desk_->clipboardText(500ms)).has_value(); }, 5s);
        return copied;
    }

    std::optional<testing::X11Desk> desk_;
    TempDir home_;
    TempDir resources_;
    llama::testing::FakeServerLog serverLog_{home_ / "server-log.jsonl"};
    std::optional<ChildHarness> desktop_;
};

TEST_P(WidgetRestore, TheNextWidgetIsOpenWithTheQuestionInFlightAndNeverTheClosedConversation)
{
    pid_t widget = -1;
    ASSERT_TRUE(waitFor([&] { return (widget = widgetOtherThan(-1)) > 0; }, 60s)) << "no widget";
    ASSERT_TRUE(openByDoubleTap(widget, 90s)) << "the widget did not open";
    desk_->typeText("alpha");
    desk_->type(XK_Return);
    bool firstAnswered = waitFor([&] { return answered() >= 1 && cardShowsReply(true); }, 60s);
    screenshot("1-first-answer");
    ASSERT_TRUE(firstAnswered) << "the first prompt was not answered";

    // Escape ends the conversation; the double tap opens a fresh one.
    desk_->type(XK_Escape);
    ASSERT_TRUE(waitFor([&] { return !card(); }, 10s)) << "the widget stayed open";
    ASSERT_TRUE(openByDoubleTap(widget, 30s)) << "the widget did not open again";
    desk_->typeText("bravo");
    desk_->type(XK_Return);
    std::this_thread::sleep_for(400ms);
    ASSERT_EQ(::kill(widget, SIGKILL), 0);
    ASSERT_TRUE(waitFor([&] { return asked() >= 2; }, 30s)) << "the second prompt never reached the server";

    pid_t next = -1;
    ASSERT_TRUE(waitFor([&] { return (next = widgetOtherThan(widget)) > 0; }, 10s)) << "no new widget";
    // Open as the one before was, with the keyboard.
    bool open = openWithTheKeyboard(next, 20s);
    screenshot("2-restored-waiting");
    EXPECT_TRUE(open) << "the new widget did not come back open with the keyboard";
    if (!open) {
        ASSERT_TRUE(openByDoubleTap(next, 30s)) << "the new widget did not open";
    }
    EXPECT_EQ(answered(), 1u) << "the server answered before the test could look";
    EXPECT_TRUE(waitFor([&] { return cardShowsReply(false); }, 5s))
        << "the question in flight does not wait for its answer";
    EXPECT_EQ(copiedQuestion(), "bravo") << "the card does not show the question in flight";
    // A prompt typed meanwhile waits in the field, as in the widget before:
    // one prompt at a time.
    desk_->typeText("charlie");
    desk_->type(XK_Return);

    ASSERT_TRUE(waitFor([&] { return answered() >= 2; }, 60s)) << "the second prompt was not answered";
    EXPECT_TRUE(waitFor([&] { return cardShowsReply(true); }, 30s)) << "the answer did not show";
    screenshot("3-restored-answered");
    EXPECT_EQ(copiedQuestion(), "bravo") << "the answer is not shown under its question";
    EXPECT_EQ(asked(), 2u) << "a prompt went out while the one before waited for its answer";
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, WidgetRestore, ::testing::Values("openbox", "openbox+xcompmgr", "xfwm4"),
    notch::testing::windowManagerName);

} // namespace
} // namespace mirel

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

#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/widget_on_a_desk.h"

namespace mirel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::waitFor;

constexpr const char* kFirstAnswer = "Alpha is the first letter.";
constexpr const char* kSecondAnswer = "Bravo comes second.";
// How long the server takes over the second answer: longer than a new
// widget takes to start, even on a busy machine.
constexpr int kSlowAnswerMs = 20000;

class WidgetRestore : public testing::WidgetOnADesk {
protected:
    void SetUp() override
    {
        WidgetOnADesk::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(startPrograms(
            json::array({{{"body", testing::completion({{"role", "assistant"}, {"content", kFirstAnswer}}, std::nullopt)}},
                {{"delayMs", kSlowAnswerMs},
                    {"body", testing::completion({{"role", "assistant"}, {"content", kSecondAnswer}}, std::nullopt)}}})));
    }

    void screenshot(const std::string& name) { WidgetOnADesk::screenshot("widget-restore", name); }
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

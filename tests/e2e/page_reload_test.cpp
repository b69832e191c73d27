// The controller page loaded again while the user works in the open widget
// (its renderer ended, or stopped and found silent by the program's watch):
// the widget stays as the user left it, open with the keyboard in its
// field, with the failed reply under a question that waited, and what the
// user types next is a prompt the reloaded page answers. With every program
// together on a private X server under openbox (with and without xcompmgr)
// and xfwm4; the inference server (the fake) answers the first question
// each of its runs gets and holds every later one, so a question waits for
// as long as a test wants. Screens are kept in build/page-reload/.

#include <csignal>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/widget_on_a_desk.h"

namespace mirel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::waitFor;

constexpr const char* kInterrupted = "The reply was interrupted. Send the prompt again.";

class PageReload : public testing::WidgetOnADesk {
protected:
    void SetUp() override
    {
        WidgetOnADesk::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        testing::wrapWidget(resources_.path(), widgetInput_.path(), widgetOutput_.path());
        // The page's watch asks every 250 ms and takes 3 s of silence for
        // a hang.
        ASSERT_NO_FATAL_FAILURE(startPrograms(
            json::array({{{"body", testing::completion({{"role", "assistant"}, {"content", "An answer."}}, std::nullopt)}},
                {{"hold", true}}}),
            {{"MIREL_TEST_PAGE_WATCH", "250,3000"}}));
    }

    // Types `text` and Return into the widget's field.
    void ask(const std::string& text)
    {
        desk_->typeText(text);
        desk_->type(XK_Return);
    }

    // The last question that reached the server.
    std::string lastQuestion()
    {
        auto chats = serverLog_.requests(kChat);
        if (chats.empty())
            return "";
        const auto& messages = chats.back()["body"]["messages"];
        return messages.is_array() && !messages.empty() ? messages.back().value("content", "") : "";
    }

    // Whether a renderer other than `gone` comes to run below the program:
    // the page loaded again.
    bool loadedAgainAfter(pid_t gone)
    {
        return waitFor(
            [&] {
                auto now = testing::webRendererOf(desktop_->pid());
                return now && *now != gone;
            },
            60s);
    }

    // Ends or stops the page's renderer with `act`, then waits until the
    // page loaded again has sent the widget its configuration with the
    // model available (a page starts with three, at least: one before it
    // knows the models, one as it hears the widget, and one once it knows
    // them). When a question waits (`waiting`, as the widget sent it), it
    // is failed with the interrupted reply first.
    void replaceThePage(const std::function<void(pid_t)>& act, const std::optional<json>& waiting)
    {
        const std::size_t from = widgetInput_.lines().size();
        auto renderer = testing::webRendererOf(desktop_->pid());
        ASSERT_TRUE(renderer) << "no render process below the program";
        act(*renderer);
        ASSERT_TRUE(loadedAgainAfter(*renderer)) << "the page was not loaded again";
        // A renderer left stopped would outlive the test.
        ::kill(*renderer, SIGKILL);
        if (waiting) {
            EXPECT_TRUE(widgetInput_.find(
                [&](const json& line) {
                    return line.value("type", "") == "reply" && line.value("id", "") == waiting->value("id", "-")
                        && line.value("failed", false) && line.value("text", "") == kInterrupted;
                },
                60s, from))
                << "the question that waited was not failed";
        }
        ASSERT_TRUE(waitFor(
            [&] {
                auto lines = widgetInput_.lines();
                std::size_t configs = 0;
                bool available = false;
                for (std::size_t i = from; i < lines.size(); ++i) {
                    if (lines[i].value("type", "") != "config")
                        continue;
                    ++configs;
                    available = lines[i].dump().find(R"("available":true)") != std::string::npos;
                }
                return configs >= 3 && available;
            },
            90s))
            << "the page loaded again never said the model is available";
    }

    // The reply the widget gets to the question it sent as `text`.
    std::optional<json> replyTo(const std::string& text, std::chrono::milliseconds limit)
    {
        return testing::replyToPrompt(widgetOutput_, widgetInput_, text, limit);
    }

    // What the widget gets, and what it sends.
    testing::LineFile widgetInput_{home_ / "widget-input.jsonl"};
    testing::LineFile widgetOutput_{home_ / "widget-output.jsonl"};
};

// In turn: the renderer ends with no question waiting; it ends while one
// waits; it stops while one waits. After each, the widget is as it was and
// the next question is answered.
TEST_P(PageReload, TheOpenWidgetStaysAsTheUserLeftItAndTheNextQuestionIsAnswered)
{
    pid_t widget = -1;
    ASSERT_TRUE(waitFor([&] { return (widget = widgetOtherThan(-1)) > 0; }, 60s)) << "no widget";
    ASSERT_TRUE(openByDoubleTap(widget, 90s)) << "the widget did not open";
    const auto end = [](pid_t renderer) { ASSERT_EQ(::kill(renderer, SIGKILL), 0); };
    const auto stop = [](pid_t renderer) { ASSERT_EQ(::kill(renderer, SIGSTOP), 0); };
    struct Way {
        const char* name;
        std::function<void(pid_t)> act;
        const char* waiting; // the question that waits, if any
        const char* next;
    } ways[] = {
        {"ended, nothing waiting", end, nullptr, "alpha"},
        {"ended, a question waiting", end, "bravo", "charlie"},
        {"stopped, a question waiting", stop, "delta", "echo"},
    };
    int shot = 0;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        std::optional<json> waiting;
        if (way.waiting) {
            const std::size_t before = asked();
            ask(way.waiting);
            ASSERT_TRUE(waitFor([&] { return asked() > before; }, 60s)) << "the question never reached the server";
            auto sent = widgetOutput_.find(
                [&](const json& line) { return line.value("type", "") == "prompt" && line.value("text", "") == way.waiting; },
                10s);
            ASSERT_TRUE(sent);
            waiting = sent->second;
        }
        ASSERT_NO_FATAL_FAILURE(replaceThePage(way.act, waiting));
        // Whatever came with the page's start has reached the widget; a
        // moment more for it to act on it.
        std::this_thread::sleep_for(2s);
        const bool open = openWithTheKeyboard(widget, 5s);
        screenshot("page-reload", std::to_string(++shot) + "-reloaded");
        EXPECT_TRUE(open) << "the widget did not stay open with the keyboard";
        EXPECT_EQ(widgetOtherThan(-1), widget) << "the widget was replaced";
        if (way.waiting) {
            EXPECT_TRUE(waitFor([&] { return cardShowsReply(true); }, 10s)) << "the failed reply does not show";
        }
        if (!open) {
            ASSERT_TRUE(openByDoubleTap(widget, 30s)) << "the widget did not open again";
        }
        const std::size_t answers = answered();
        ask(way.next);
        ASSERT_TRUE(waitFor([&] { return answered() > answers; }, 60s)) << "the next question was not answered";
        EXPECT_EQ(lastQuestion(), way.next);
        EXPECT_TRUE(waitFor([&] { return cardShowsReply(true); }, 30s)) << "the answer did not show";
        screenshot("page-reload", std::to_string(++shot) + "-answered");
    }
}

// A page that keeps ending (each new one soon after its load) is loaded
// again later each time: after the fifth end in a row, 8 seconds later. A
// question asked meanwhile waits for the page, shown waiting in its tab,
// and the page loaded again answers it: no interrupted reply. (The fifth
// page hears a question first, whose interrupted reply says that the
// program knows the page has ended: a question asked at the very moment
// of an end may have reached the page, and is answered as one the page
// was answering.)
TEST_P(PageReload, AQuestionAskedWhileThePageIsAwayIsAnsweredOnceItIsBack)
{
    pid_t widget = -1;
    ASSERT_TRUE(waitFor([&] { return (widget = widgetOtherThan(-1)) > 0; }, 60s)) << "no widget";
    ASSERT_TRUE(openByDoubleTap(widget, 90s)) << "the widget did not open";
    // The server's run answers this one and holds the next.
    ask("alpha");
    ASSERT_TRUE(waitFor([&] { return answered() > 0; }, 60s)) << "the first question was not answered";
    for (int end = 1; end <= 5; ++end) {
        SCOPED_TRACE(end);
        if (end == 5) {
            const std::size_t before = asked();
            ask("bravo");
            ASSERT_TRUE(waitFor([&] { return asked() > before; }, 60s)) << "the fifth page never asked the model";
        }
        auto renderer = testing::webRendererOf(desktop_->pid());
        ASSERT_TRUE(renderer) << "no render process below the program";
        ASSERT_EQ(::kill(*renderer, SIGKILL), 0);
        if (end == 5)
            break;
        ASSERT_TRUE(loadedAgainAfter(*renderer)) << "the page was not loaded again";
    }
    auto ended = replyTo("bravo", 60s);
    ASSERT_TRUE(ended) << "the program never told the end of the fifth page";
    EXPECT_EQ(ended->value("text", ""), kInterrupted);

    ask("charlie");
    auto reply = replyTo("charlie", 3min);
    ASSERT_TRUE(reply) << "the question was never answered";
    EXPECT_EQ(reply->value("failed", true), false) << reply->dump();
    EXPECT_EQ(reply->value("text", ""), "An answer.");
    EXPECT_EQ(lastQuestion(), "charlie");
    EXPECT_TRUE(waitFor([&] { return cardShowsReply(true); }, 30s)) << "the answer did not show";
    screenshot("page-reload", "away-answered");
    EXPECT_EQ(widgetOtherThan(-1), widget) << "the widget was replaced";
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, PageReload, ::testing::Values("openbox", "openbox+xcompmgr", "xfwm4"),
    notch::testing::windowManagerName);

} // namespace
} // namespace mirel

// The computer-use driver as a state machine in virtual time: what it
// answers, what it posts, when it shows the alert, and how the user's own
// input, Escape, a changed display or a vanished application end a batch.

#include <gtest/gtest.h>

#include "native/notch/Sentences.h"
#include "native/notch/computer/ComputerDriver.h"
#include "native/notch/testing/RecordingPlatform.h"
#include "native/notch/testing/ModelHarness.h"

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;
using namespace mirel::notch::testing;
using nlohmann::json;

class Driver : public ::testing::Test {
protected:
    Driver()
        : driver([this](const json& message) { sent.push_back(message); }, scheduler,
              {.poster = &poster, .display = &display, .applications = &apps, .monitor = &monitor, .alert = &alert})
    {
    }

    json message(const std::string& phase, json extra = json::object())
    {
        json m = {{"type", "computer-native"}, {"id", "M" + std::to_string(++ids)}, {"requestId", "R1"},
            {"phase", phase}};
        m.update(extra);
        return m;
    }
    // Starts the task R1 and lets its answer come.
    void start()
    {
        driver.handle(message("start"));
        scheduler.advance(300ms);
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_EQ(sent[0], json({{"type", "computer-native-result"}, {"id", "M1"}}));
        sent.clear();
        apps.activated.clear();
    }
    json actions(json list, json extra = json::object())
    {
        json m = message("actions", {{"actions", std::move(list)}, {"width", 800}, {"height", 500}});
        m.update(extra);
        return m;
    }
    static json click(int x, int y) { return {{"type", "click"}, {"x", x}, {"y", y}}; }
    std::vector<json> cancels() const
    {
        std::vector<json> out;
        for (const auto& m : sent) {
            if (m["type"] == "computer-cancel")
                out.push_back(m);
        }
        return out;
    }
    json result(const std::string& id, std::optional<std::string> error = std::nullopt)
    {
        json m = {{"type", "computer-native-result"}, {"id", id}};
        if (error)
            m["error"] = *error;
        return m;
    }

    mirel::ManualClock clock;
    ManualScheduler scheduler{clock};
    RecordingMonitor monitor;
    RecordingPoster poster{monitor};
    FixedDisplay display;
    RecordingApplications apps;
    ScriptedAlert alert;
    std::vector<json> sent;
    int ids = 0;
    ComputerDriver driver;
};

TEST_F(Driver, StartWatchesActivatesAndAnswersAfterItsSettle)
{
    driver.handle(message("start"));
    EXPECT_EQ(driver.request(), "R1");
    EXPECT_EQ(monitor.watching(), 1u);
    EXPECT_EQ(apps.activated, std::vector<pid_t>{321});
    scheduler.advance(299ms);
    EXPECT_TRUE(sent.empty());
    scheduler.advance(1ms);
    EXPECT_EQ(sent, std::vector<json>{result("M1")});

    // A second start leaves the first task alone; a start without an id is
    // answered with an empty one; capture is answered at once.
    driver.handle({{"type", "computer-native"}, {"requestId", "R2"}, {"phase", "start"}});
    driver.handle(message("capture"));
    EXPECT_EQ(sent[1], json({{"type", "computer-native-result"}, {"id", ""}, {"error", sentences::kEnableAccessibility}}));
    EXPECT_EQ(sent[2], result("M2"));
    EXPECT_EQ(driver.request(), "R1");
}

TEST_F(Driver, RefusalsOfStartAndOfOtherPhases)
{
    poster.xtest = false;
    driver.handle(message("start"));
    EXPECT_EQ(sent.back(), result("M1", sentences::kEnableAccessibility));
    EXPECT_FALSE(driver.request());
    poster.xtest = true;

    driver.handle(message("capture")); // no task
    EXPECT_EQ(sent.back(), result("M2", sentences::kComputerUseStopped));
    driver.handle({{"type", "computer-native"}, {"phase", "start"}}); // no request id: silence
    EXPECT_EQ(sent.size(), 2u);

    sent.clear();
    ids = 0;
    start();
    json other = message("capture");
    other["requestId"] = "R9";
    driver.handle(other);
    driver.handle(message("idle"));
    EXPECT_EQ(sent, (std::vector<json>{result("M2", sentences::kComputerUseStopped),
                        result("M3", sentences::kComputerUseStopped)}));
}

TEST_F(Driver, BatchShapeTable)
{
    start();
    json eleven = json::array();
    for (int i = 0; i < 11; ++i)
        eleven.push_back({{"type", "wait"}});
    struct Case {
        const char* name;
        json message;
        std::string error;
    };
    std::vector<Case> cases = {
        {"eleven actions", actions(eleven), sentences::kInvalidActionSequence},
        {"empty list", actions(json::array()), sentences::kInvalidActionSequence},
        {"width as text", actions({click(1, 1)}, {{"width", "800"}}), sentences::kInvalidActionSequence},
        {"an action not an object", actions({click(1, 1), 3}), sentences::kInvalidActionSequence},
        {"second action invalid", actions({click(1, 1), {{"type", "click"}, {"x", 900}, {"y", 1}}}),
            sentences::kInvalidDesktopAction},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        driver.handle(c.message);
        EXPECT_EQ(sent, std::vector<json>{result(c.message["id"], c.error)});
    }
    scheduler.advance(5s);
    EXPECT_TRUE(alert.shown.empty());
    EXPECT_TRUE(poster.events.empty());
    EXPECT_EQ(driver.request(), "R1");
}

TEST_F(Driver, WithoutConfirmationAndChecksTheBatchRunsAtMappedPoints)
{
    start();
    json m = actions({click(400, 250), {{"type", "type"}, {"text", "héllo €"}},
                         {{"type", "scroll"}, {"x", 0}, {"y", 0}, {"scroll_x", 3.9}, {"scroll_y", -120}},
                         {{"type", "keypress"}, {"keys", {"cmd", "shift", "t"}}}},
        {{"confirmation", false}, {"checks", json::array()}});
    driver.handle(m);
    EXPECT_TRUE(alert.shown.empty());
    EXPECT_EQ(apps.activated, std::vector<pid_t>{321});
    scheduler.advance(249ms);
    EXPECT_TRUE(poster.events.empty()); // the settle pause
    scheduler.advance(1ms);
    // Display (100, 50, 1600, 1000) for a screenshot of 800 x 500.
    EXPECT_EQ(poster.events, (std::vector<std::string>{"left down (900, 550) x1", "left up (900, 550) x1",
                                 "type héllo €", "scroll (100, 50) 120 -3", "press code 0x39 flags 0x120000"}));
    EXPECT_TRUE(sent.empty());
    scheduler.advance(250ms);
    EXPECT_EQ(sent, std::vector<json>{result(m["id"])});
    EXPECT_TRUE(cancels().empty()); // our own events, seen by the watch, are not the user's
    EXPECT_EQ(driver.request(), "R1");
}

TEST_F(Driver, TheAlertTextAndWhenItShows)
{
    start();
    // Confirmation false but one check: shown, with the default check line.
    driver.handle(actions({click(1, 2), {{"type", "wait"}}}, {{"confirmation", false}, {"checks", {json::object()}}}));
    ASSERT_EQ(alert.shown.size(), 1u);
    const AlertContent& shown = alert.shown[0];
    EXPECT_EQ(shown.title, "Confirm sensitive action");
    EXPECT_EQ(shown.informative, "Review before continuing. Escape or Stop in the widget ends this task.");
    EXPECT_EQ(shown.confirm, "Confirm");
    EXPECT_EQ(shown.cancel, "Cancel");
    EXPECT_EQ(shown.text,
        "Review this action before continuing.\n\n1. Click (left) at (1, 2)\n\n2. Wait briefly"
        "\n\nProvider checks:\nSafety check: Review this action carefully.");
    EXPECT_EQ(shown.height, 18 * (8 + 143 / 65)); // 8 lines, 143 characters
    EXPECT_TRUE(driver.reviewing());
    alert.answer(true);
    scheduler.advance(250ms);
    EXPECT_EQ(poster.events.size(), 2u);
    scheduler.advance(750ms);
    EXPECT_EQ(sent.back(), result("M2"));

    // No confirmation field: shown; a reason leads; a check keeps its own words.
    driver.handle(actions({click(1, 2)}, {{"reason", "Because."}, {"checks", {{{"code", "pii"}, {"message", "Careful"}}}}}));
    ASSERT_EQ(alert.shown.size(), 2u);
    EXPECT_EQ(alert.shown[1].text, "Because.\n\n1. Click (left) at (1, 2)\n\nProvider checks:\npii: Careful");
    alert.answer(true);
    scheduler.advance(1s);

    // Confirmation true without checks: shown too.
    driver.handle(actions({click(1, 2)}, {{"confirmation", true}}));
    EXPECT_EQ(alert.shown.size(), 3u);
}

TEST(ConfirmationHeight, EighteenPerLineWithinBounds)
{
    EXPECT_EQ(confirmationHeight("one line"), 54); // 2 lines at least, then 54 at least
    EXPECT_EQ(confirmationHeight("a\nb\nc\nd"), 72);
    EXPECT_EQ(confirmationHeight(std::string(130, 'x')), 54); // 1 + 2
    EXPECT_EQ(confirmationHeight(std::string(130, 'x') + "\n\n\n"), 108); // 4 + 2
    EXPECT_EQ(confirmationHeight(std::string(40, '\n')), 180);
    // Characters as the user sees them: 65 accented letters make one more line.
    std::string accented;
    for (int i = 0; i < 65; ++i)
        accented += "e\xCC\x81";
    EXPECT_EQ(confirmationHeight(accented + "\n\n"), 72);
}

TEST_F(Driver, DecliningTheAlertCancelsTheTask)
{
    start();
    driver.handle(actions({click(1, 2)}));
    alert.answer(false);
    EXPECT_EQ(sent, (std::vector<json>{result("M2", sentences::kComputerActionsCancelled),
                        {{"type", "computer-cancel"}, {"requestId", "R1"}}}));
    EXPECT_FALSE(driver.request());
    EXPECT_EQ(monitor.watching(), 0u);
    scheduler.advance(1s);
    EXPECT_TRUE(poster.events.empty());
}

TEST_F(Driver, EscapeDuringTheAlertCancelsOnceOtherInputIsIgnored)
{
    start();
    driver.handle(actions({click(1, 2)}));
    monitor.deliver({.kind = UserInput::Kind::MouseDown}); // a click on the alert
    monitor.deliver({.kind = UserInput::Kind::KeyDown});
    EXPECT_TRUE(sent.empty());
    monitor.deliver({.kind = UserInput::Kind::KeyDown, .escape = true});
    EXPECT_FALSE(alert.open());
    EXPECT_EQ(cancels().size(), 1u);
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_TRUE(std::count(sent.begin(), sent.end(), result("M2", sentences::kComputerActionsCancelled)));
    EXPECT_FALSE(driver.request());
    EXPECT_FALSE(driver.reviewing());
    EXPECT_EQ(monitor.watching(), 0u);
    scheduler.advance(1s);
    EXPECT_TRUE(poster.events.empty());
}

TEST_F(Driver, InputToTheWidgetIsNoInterferenceAndEscapeThereEndsTheTaskOnce)
{
    start();
    json m = actions({click(10, 10), {{"type", "wait"}}, click(20, 20)}, {{"confirmation", false}});
    driver.handle(m);
    scheduler.advance(250ms);
    // A click on the Stop button, keys typed in the widget: the widget's own.
    monitor.deliver({.kind = UserInput::Kind::MouseDown, .toThisProgram = true});
    monitor.deliver({.kind = UserInput::Kind::KeyDown, .toThisProgram = true});
    monitor.deliver({.kind = UserInput::Kind::Scroll, .toThisProgram = true});
    EXPECT_TRUE(cancels().empty());
    EXPECT_TRUE(driver.request());
    // Escape in the widget (the monitor sees it too) ends the task once.
    monitor.deliver({.kind = UserInput::Kind::KeyDown, .escape = true, .toThisProgram = true});
    EXPECT_TRUE(driver.escapePressed());
    EXPECT_EQ(cancels(), (std::vector<json>{{{"type", "computer-cancel"}, {"requestId", "R1"}}}));
    EXPECT_FALSE(driver.request());
    // Without a task, Escape is the widget's as usual.
    EXPECT_FALSE(driver.escapePressed());
    EXPECT_EQ(cancels().size(), 1u);
}

TEST_F(Driver, AUserClickMidBatchCancelsOnceAndStopsTheRest)
{
    start();
    json m = actions({click(10, 10), {{"type", "wait"}}, click(20, 20)}, {{"confirmation", false}});
    driver.handle(m);
    scheduler.advance(250ms);
    EXPECT_EQ(poster.events.size(), 2u); // the first click, now in the wait
    monitor.deliver({.kind = UserInput::Kind::MouseDown});
    monitor.deliver({.kind = UserInput::Kind::Scroll}); // the task has already ended
    EXPECT_EQ(cancels(), (std::vector<json>{{{"type", "computer-cancel"}, {"requestId", "R1"}}}));
    scheduler.advance(2s);
    EXPECT_EQ(poster.events.size(), 2u);
    // The wait was cut short: the batch fails with the interruption.
    EXPECT_EQ(sent.back(), result(m["id"], sentences::kComputerActionInterrupted));
    EXPECT_FALSE(driver.request());
}

TEST_F(Driver, ADragCutShortReleasesTheButton)
{
    start();
    json path = json::array();
    for (int i = 0; i < 5; ++i)
        path.push_back({{"x", i * 100}, {"y", 0}});
    json m = actions({{{"type", "drag"}, {"path", path}}}, {{"confirmation", false}});
    driver.handle(m);
    scheduler.advance(250ms + 12ms);
    EXPECT_EQ(poster.events,
        (std::vector<std::string>{"left down (100, 50) x1", "drag (300, 50)", "drag (500, 50)"}));
    driver.stop();
    scheduler.advance(1ms);
    EXPECT_EQ(poster.events.back(), "left up (500, 50) x1");
    EXPECT_EQ(sent, (std::vector<json>{{{"type", "computer-cancel"}, {"requestId", "R1"}},
                        result(m["id"], sentences::kComputerActionInterrupted)}));
    EXPECT_GE(poster.settled, 1);
}

TEST_F(Driver, ADisplayChangeStopsBeforeTheNextActionAndTheTaskStays)
{
    start();
    json m = actions({click(1, 1), {{"type", "wait"}}, click(2, 2)}, {{"confirmation", false}});
    driver.handle(m);
    scheduler.advance(250ms);
    display.display->bounds.width = 1280; // resolution changed during the wait
    scheduler.advance(500ms);
    EXPECT_EQ(poster.events.size(), 2u);
    EXPECT_EQ(sent, std::vector<json>{result(m["id"], sentences::kDisplayOrPermissionChanged)});
    EXPECT_EQ(driver.request(), "R1");
    EXPECT_TRUE(cancels().empty());
    driver.handle(message("capture"));
    EXPECT_EQ(sent.back(), result("M3", sentences::kComputerUseStopped));
}

TEST_F(Driver, TheTargetApplicationMustStillBeThere)
{
    start();
    driver.handle(actions({click(1, 1)}));
    apps.front.reset(); // it quit while the alert was open
    alert.answer(true);
    scheduler.advance(250ms);
    EXPECT_EQ(sent, std::vector<json>{result("M2", sentences::kCouldNotRestoreApp)});
    EXPECT_TRUE(poster.events.empty());

    // Another application in front during the alert is fine: ours comes back.
    apps.front = Application{.pid = 321};
    driver.handle(actions({click(1, 1)}));
    apps.front = Application{.pid = 999};
    apps.activated.clear();
    alert.answer(true);
    EXPECT_EQ(apps.activated, std::vector<pid_t>{321});
    apps.front = Application{.pid = 321}; // what activation does
    scheduler.advance(500ms);
    EXPECT_EQ(sent.back(), result("M3"));

    // No window manager: no application before, none after, which matches.
    apps.front.reset();
    driver.handle(actions({click(1, 1)}, {{"confirmation", false}}));
    scheduler.advance(500ms);
    EXPECT_EQ(sent.back(), result("M4"));
}

TEST_F(Driver, AShortcutTheLayoutCannotTypePostsNothing)
{
    start();
    poster.letters.erase(38 + ('q' - 'a'));
    json m = actions({{{"type", "keypress"}, {"keys", {"cmd", "q"}}}, click(1, 1)}, {{"confirmation", false}});
    driver.handle(m);
    scheduler.advance(1s);
    EXPECT_TRUE(poster.events.empty());
    EXPECT_EQ(sent, std::vector<json>{result(m["id"], sentences::kShortcutUnavailable)});
    EXPECT_EQ(driver.request(), "R1");
}

TEST_F(Driver, ASecondBatchWhileOneRunsIsRefusedAndNothingInterleaves)
{
    start();
    json first = actions({click(1, 1), {{"type", "wait"}}, click(2, 2)}, {{"confirmation", false}});
    json second = actions({click(3, 3)}, {{"confirmation", false}});
    driver.handle(first);
    scheduler.advance(300ms);
    driver.handle(second);
    EXPECT_EQ(sent, std::vector<json>{result(second["id"], sentences::kComputerBatchRunning)});
    scheduler.advance(1s);
    EXPECT_EQ(poster.events, (std::vector<std::string>{"left down (102, 52) x1", "left up (102, 52) x1",
                                 "left down (104, 54) x1", "left up (104, 54) x1"}));
    EXPECT_EQ(sent.back(), result(first["id"]));

    // Under review counts as running too; once done, the next batch runs.
    driver.handle(actions({click(1, 1)}));
    driver.handle(second);
    EXPECT_EQ(sent.back(), result(second["id"], sentences::kComputerBatchRunning));
    alert.answer(true);
    scheduler.advance(1s);
    driver.handle(second);
    scheduler.advance(1s);
    EXPECT_EQ(sent.back(), result(second["id"]));
}

TEST_F(Driver, MouseButtonsAndDoubleClicks)
{
    start();
    driver.handle(actions({{{"type", "double_click"}, {"x", 0}, {"y", 0}, {"button", "right"}},
                              {{"type", "click"}, {"x", 0}, {"y", 0}, {"button", "wheel"}},
                              {{"type", "move"}, {"x", 799}, {"y", 499}}, {{"type", "screenshot"}},
                              {{"type", "keypress"}, {"keys", {"CTRL", "PageUp"}}}},
        {{"confirmation", false}}));
    scheduler.advance(1s);
    EXPECT_EQ(poster.events,
        (std::vector<std::string>{"right down (100, 50) x1", "right up (100, 50) x1", "right down (100, 50) x2",
            "right up (100, 50) x2", "middle down (100, 50) x1", "middle up (100, 50) x1", "move (1698, 1048)",
            "press named " + std::to_string(int(NamedKey::PageUp)) + " flags 0x40000"}));
}

TEST_F(Driver, FinishEndsQuietlyAndALaterStartWorks)
{
    start();
    driver.handle(actions({click(1, 1)}));
    driver.finish();
    EXPECT_FALSE(alert.open());
    EXPECT_EQ(sent, std::vector<json>{result("M2", sentences::kComputerActionsCancelled)});
    EXPECT_TRUE(cancels().empty());
    EXPECT_EQ(monitor.watching(), 0u);

    // A start ended during its settle gets no answer.
    sent.clear();
    driver.handle(message("start"));
    driver.finish();
    scheduler.advance(1s);
    EXPECT_TRUE(sent.empty());
}

} // namespace
} // namespace mirel::notch

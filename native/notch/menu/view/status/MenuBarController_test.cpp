// The menu's controller in virtual time, without a display: the press and
// hold of the status button, the refresh while the panel is open, the
// closing steps, and actions that wait until the panel is gone. The
// panel's placement is a table of screens.

#include <deque>

#include <gtest/gtest.h>

#include "native/notch/testing/MenuTestFixture.h"
#include "native/notch/menu/view/status/MenuBarController.h"
#include "native/notch/menu/view/status/PopupPlacement.h"

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Kind = MenuPage::Kind;

// A repeating timer on the test's scheduler; stopping it drops what is due.
class ScheduledRepeatingTimer final : public RepeatingTimer {
public:
    // The scheduler is held by reference and must outlive the timer.
    explicit ScheduledRepeatingTimer(Scheduler& scheduler)
        : scheduler_(scheduler)
    {
    }
    void start(std::chrono::milliseconds interval, std::function<void()> work) override
    {
        // Each start bumps the generation, so callbacks armed by an earlier start find a mismatch
        // and stop.
        ++generation_;
        active_ = true;
        interval_ = interval;
        work_ = std::move(work);
        arm(generation_);
    }
    void stop() override
    {
        // Callbacks already in the scheduler stay there, but they see a new generation and return
        // without work.
        ++generation_;
        active_ = false;
    }
    bool isActive() const override { return active_; }

private:
    void arm(std::uint64_t generation)
    {
        // With a 2000 ms interval started at 0, work runs at 2000, 4000 and 6000, which is three
        // times in 6 s.
        scheduler_.after(interval_, [this, generation] {
            if (generation != generation_)
                return;
            // Re-armed before the work runs, so work that calls `stop` still cancels the new arm
            // through the generation.
            arm(generation);
            work_();
        });
    }
    Scheduler& scheduler_;
    std::uint64_t generation_ = 0;
    bool active_ = false;
    std::chrono::milliseconds interval_{0};
    std::function<void()> work_;
};

// The panel: showing and hiding call the controller as the window does.
struct RecordingPanel final : MenuPanelHost {
    void popUp() override
    {
        // `popUp` calls `menuWillOpen` synchronously, as the real window's showing does.
        ++popUps;
        shown = true;
        controller->menuWillOpen();
    }
    void dismiss() override
    {
        // Dismissing a hidden panel does nothing and does not reach `menuDidClose`. The tests on
        // actions asked while hidden depend on this.
        if (!shown)
            return;
        shown = false;
        controller->menuDidClose();
    }
    bool isShown() const override { return shown; }
    void applyAppearance() override { ++appearances; }

    MenuBarController* controller = nullptr;
    bool shown = false;
    int popUps = 0;
    int appearances = 0;
};

struct ControllerFixture : testing::MenuFixture {
    ControllerFixture()
    {
        // One chat-capable model, "chat-1", and one agent, "a1", so the state has a chat model and
        // the model-page cases can name "chat-1".
        state->update({{"type", "config"},
                          {"menuModels", json::array({model("chat-1", {"chat"})})}},
            {{.id = "a1"}});
        // Every peer records its calls. `openChat` and `quit` also record whether the panel was
        // still shown, so a test can tell the work ran after closing. `post` only queues, and
        // `drain` runs the queue later.
        controller = std::make_unique<MenuBarController>(MenuControllerPeers{
            .menuBar = {
                .state = state.get(),
                .scheduler = &scheduler,
                .leftButtonDown = [this] { return buttonDown; },
                .voiceHold = [this](bool on) { holds.push_back(on); },
                .openChat = [this](const std::optional<std::string>& id) { chats.push_back({id, panel.shown}); },
                .quit = [this] { quits.push_back(panel.shown); },
                .visibility = [this](bool shown) { visibility.push_back(shown); },
                .closedWithNothingChosen = [this] { ++nothingChosen; },
            },
            .refreshTimer = &timer,
            .openURL = [this](const std::string& address) { addresses.push_back(address); },
            .post = [this](std::function<void()> work) { queued.push_back(std::move(work)); },
        });
        // The panel needs the controller before `attach`, because `popUp` calls it.
        panel.controller = controller.get();
        controller->attach(&panel);
    }
    // The main loop gets to the queued work.
    void drain()
    {
        // Work queued while draining also runs before `drain` returns.
        while (!queued.empty()) {
            auto work = std::move(queued.front());
            queued.pop_front();
            work();
        }
    }
    // A press of `length` with the button down all along, then its release.
    void press(std::chrono::milliseconds length)
    {
        // The button stays down for the whole length, so a hold timer firing inside it sees the
        // button down.
        buttonDown = true;
        controller->press().pressed();
        scheduler.advance(length);
        buttonDown = false;
        controller->press().released();
    }
    void open() { controller->showMenu(); }

    ScheduledRepeatingTimer timer{scheduler};
    RecordingPanel panel;
    bool buttonDown = false;
    std::vector<bool> holds;
    std::vector<std::pair<std::optional<std::string>, bool>> chats;
    std::vector<bool> quits;
    std::vector<bool> visibility;
    int nothingChosen = 0;
    std::vector<std::string> addresses;
    std::deque<std::function<void()>> queued;
    std::unique_ptr<MenuBarController> controller;
};

TEST(MenuBarControllerPress, ClickOpensHoldTalks)
{
    {
        SCOPED_TRACE("a 0.2 s click");
        ControllerFixture fixture;
        fixture.press(200ms);
        // A 200 ms press opens the panel on its release.
        EXPECT_TRUE(fixture.panel.shown);
        EXPECT_EQ(fixture.panel.popUps, 1);
        EXPECT_GE(fixture.panel.appearances, 1); // light or dark read at the opening
        // The hold timer armed at the press still fires later, and it must not start voice.
        fixture.scheduler.advance(1s); // the stale hold timer does nothing
        EXPECT_TRUE(fixture.holds.empty());
        // A repeated release must not pop the panel up a second time.
        fixture.controller->press().released(); // the release seen again
        EXPECT_EQ(fixture.panel.popUps, 1);
    }
    {
        SCOPED_TRACE("a 0.6 s press");
        ControllerFixture fixture;
        fixture.buttonDown = true;
        fixture.controller->press().pressed();
        // The hold begins exactly at 500 ms: nothing at 499 ms, a hold after 1 ms more.
        fixture.scheduler.advance(499ms);
        EXPECT_TRUE(fixture.holds.empty());
        fixture.scheduler.advance(1ms);
        EXPECT_EQ(fixture.holds, std::vector<bool>{true});
        EXPECT_TRUE(fixture.controller->press().holding());
        fixture.scheduler.advance(100ms);
        fixture.buttonDown = false;
        fixture.controller->press().released();
        // Releasing after a hold ends voice and does not open the panel.
        EXPECT_EQ(fixture.holds, (std::vector<bool>{true, false}));
        // A second release, away from the button, changes nothing once the press is over.
        fixture.controller->press().released(false);
        EXPECT_EQ(fixture.holds, (std::vector<bool>{true, false}));
        EXPECT_EQ(fixture.panel.popUps, 0);
        EXPECT_TRUE(fixture.visibility.empty());
    }
    {
        SCOPED_TRACE("the button went up before the timer, its release seen late");
        ControllerFixture fixture;
        fixture.controller->press().pressed();
        // The button is up when the timer fires, so there is no hold, and the late release then
        // counts as a click.
        fixture.scheduler.advance(600ms); // buttonDown is false
        EXPECT_TRUE(fixture.holds.empty());
        fixture.controller->press().released();
        EXPECT_EQ(fixture.panel.popUps, 1);
    }
    {
        SCOPED_TRACE("a release away from the button");
        ControllerFixture fixture;
        fixture.controller->press().pressed();
        fixture.scheduler.advance(100ms);
        // Releasing away from the button cancels: no panel, and no press left in progress.
        fixture.controller->press().released(false);
        EXPECT_EQ(fixture.panel.popUps, 0);
        EXPECT_FALSE(fixture.controller->press().inProgress());
    }
}

TEST(MenuBarControllerRefresh, WhileOpenByPage)
{
    struct Case {
        MenuPage page;
        bool modelBusy;
        const char* operation;
        // `atOnce` counts the operation's requests right after opening, and `afterSixSeconds`
        // counts them after three 2 s ticks.
        std::size_t atOnce;
        std::size_t afterSixSeconds;
    } cases[] = {
        {{Kind::permissions, ""}, false, "permissions", 1, 4},
        {{Kind::services, ""}, false, "services", 1, 1},
        {MenuPage::model("chat-1"), false, "model-status", 0, 3},
        {MenuPage::model("chat-1"), true, "model-status", 0, 0},
        {{}, false, "model-status", 0, 0},
        {{}, false, "permissions", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.operation << " on page " << int(c.page.kind) << " busy " << c.modelBusy);
        ControllerFixture fixture;
        fixture.state->page.set(c.page);
        fixture.state->modelActionBusy.set(c.modelBusy);
        fixture.open();
        EXPECT_EQ(fixture.visibility, std::vector<bool>{true});
        EXPECT_EQ(fixture.actions(c.operation).size(), c.atOnce);
        fixture.scheduler.advance(6s);
        EXPECT_EQ(fixture.actions(c.operation).size(), c.afterSixSeconds);
        // The timer keeps running for every page while open, even where its ticks do nothing.
        EXPECT_TRUE(fixture.timer.isActive());

        fixture.panel.dismiss();
        // Closing stops the timer, and the 10 s after it add no requests.
        EXPECT_FALSE(fixture.timer.isActive());
        EXPECT_EQ(fixture.visibility, (std::vector<bool>{true, false}));
        fixture.scheduler.advance(10s);
        EXPECT_EQ(fixture.actions(c.operation).size(), c.afterSixSeconds);
    }
}

TEST(MenuBarControllerClosing, FlushesTheAgentAndTellsTheWidget)
{
    ControllerFixture fixture;
    fixture.open();
    fixture.state->editAgent("a1");
    fixture.state->changeAgent("name", "Ada");
    // The name change is not saved while the panel stays open.
    EXPECT_TRUE(fixture.actions("save-agent").empty());
    fixture.panel.dismiss();
    // Closing saves the edited agent immediately with the new name.
    ASSERT_EQ(fixture.actions("save-agent").size(), 1u); // at once, not after the debounce
    EXPECT_EQ(fixture.last("save-agent")["value"]["name"], "Ada");
    EXPECT_EQ(fixture.visibility, (std::vector<bool>{true, false}));
}

// Closed with nothing chosen (Escape, a click outside), the widget is told
// so, to hand the keyboard back; closed for one of its actions, which
// takes the keyboard or the screen, it is not.
TEST(MenuBarControllerClosing, TellsWhenNothingWasChosen)
{
    ControllerFixture fixture;
    fixture.open();
    fixture.panel.dismiss();
    // A plain dismiss counts as closed with nothing chosen.
    EXPECT_EQ(fixture.nothingChosen, 1);
    const std::function<void(MenuBarController&)> actions[] = {
        [](MenuBarController& c) { c.openChatAction()(std::nullopt); },
        [](MenuBarController& c) { c.quitAction()(); },
        [](MenuBarController& c) { c.openURLAction()("https://example.com/help"); },
    };
    for (const auto& action : actions) {
        fixture.open();
        // Each action closes the panel with an action following, so the count stays at 1.
        action(*fixture.controller);
        fixture.drain();
        EXPECT_EQ(fixture.nothingChosen, 1);
    }
    // An action asked for while the panel is hidden does not count for
    // the next closing.
    fixture.controller->openChatAction()(std::nullopt);
    // The action asked while hidden found no panel to dismiss. The next opening clears its flag,
    // so the plain close after it counts, making 2.
    fixture.drain();
    fixture.open();
    fixture.panel.dismiss();
    EXPECT_EQ(fixture.nothingChosen, 2);
}

TEST(MenuBarControllerClosing, ExternalActionsRunOnceThePanelHasHidden)
{
    ControllerFixture fixture;
    fixture.state->page.set({Kind::services, ""});
    fixture.open();
    // The connect goes through the state's outside hook, which closes the panel synchronously and
    // queues the request.
    fixture.state->connect("gmail");
    EXPECT_FALSE(fixture.panel.shown);
    EXPECT_TRUE(fixture.actions("connect").empty()); // not yet: queued behind the closing
    EXPECT_EQ(fixture.visibility, (std::vector<bool>{true, false}));
    fixture.drain();
    EXPECT_EQ(fixture.actions("connect").size(), 1u);

    fixture.open();
    // The first call closes the panel. The next two find it hidden and only queue their work.
    fixture.controller->openChatAction()(std::string("a1"));
    fixture.controller->quitAction()();
    fixture.controller->openURLAction()("https://example.com/help");
    EXPECT_TRUE(fixture.chats.empty());
    fixture.drain();
    ASSERT_EQ(fixture.chats.size(), 1u);
    EXPECT_EQ(fixture.chats[0].first, std::optional<std::string>("a1"));
    // The chat request recorded `panel.shown` as false, so it ran after the panel had closed.
    EXPECT_FALSE(fixture.chats[0].second); // the panel was gone when it ran
    EXPECT_EQ(fixture.quits, std::vector<bool>{false});
    EXPECT_EQ(fixture.addresses, std::vector<std::string>{"https://example.com/help"});

    // Once the controller is gone its wrappers do nothing.
    auto openChat = fixture.controller->openChatAction();
    // After `reset`, the weak pointer is gone, so neither the kept wrapper nor the state's hook
    // queues anything.
    fixture.controller.reset();
    openChat(std::nullopt);
    fixture.state->connect("calendar");
    EXPECT_TRUE(fixture.queued.empty());
}

TEST(MenuPlacement, UnderTheItemInsideTheScreen)
{
    struct Case {
        QRect anchor, available;
        QRect expected;
    } cases[] = {
        {QRect(1248, 4, 28, 28), QRect(0, 0, 1280, 800), QRect(936, 36, 340, 280)},
        {QRect(10, 4, 28, 28), QRect(0, 0, 1280, 800), QRect(0, 36, 340, 280)}, // kept on screen at the left
        {QRect(1200, 780, 22, 20), QRect(0, 0, 1280, 800), QRect(882, 496, 340, 280)}, // a tray at the bottom
        {QRect(3000, 30, 28, 28), QRect(1920, 24, 1920, 1056), QRect(2688, 62, 340, 280)},
    };
    // The expected rects put the popup's right edge on the anchor's right edge, 4 below it. For
    // 1248+28-340, that is x 936, and 4+28+4 gives y 36. A popup that would go off the left edge
    // is moved to x 0. One that would go off the bottom sits 4 above the anchor: 780-280-4 gives
    // 496.
    for (const auto& c : cases)
        EXPECT_EQ(popupGeometry(c.anchor, c.available, QSize(340, 280)), c.expected);
    // The button sits 4 in from the available area's top right: 1280-4-28 gives 1248, and 0+4
    // gives 4. The second screen follows the same rule: 1920+1920-4-28 gives 3808, and 24+4 gives
    // 28.
    EXPECT_EQ(statusButtonGeometry(QRect(0, 0, 1280, 800), QSize(28, 28)), QRect(1248, 4, 28, 28));
    EXPECT_EQ(statusButtonGeometry(QRect(1920, 24, 1920, 1056), QSize(28, 28)), QRect(3808, 28, 28, 28));
}

} // namespace
} // namespace mirel::notch

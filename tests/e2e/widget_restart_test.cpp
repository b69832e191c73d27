// The widget is the user's only window. On a private X server, with
// mirel-desktop driven through its page bridge and the real widget program:
// a widget killed with signal 9 is followed within a second by a new one
// that shows its status button and has the configuration sent last; from
// the tenth end within a minute on it comes back after a pause (shortened
// here), or at once with the next message. A stopped widget is replaced
// within about ten seconds, one busy with a huge reply is not, and one
// stopped while it holds the keyboard at once; a reply for
// a prompt of a widget killed while it was answered is shown by the next
// one, in the prompt's tab under the prompt. Screens are kept in
// build/widget-restart/.

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "common/process/process.h"
#include "src/sentences.h"
#include "tests/support/desktop_bridge.h"
#include "tests/support/process_tree.h"
#include "tests/support/starved_process.h"
#include "tests/support/xvfb.h"
// Last: these bring Xlib's macros.
#include "native/notch/testing/MenuOnScreen.h"
#include "native/notch/testing/CardOnScreen.h"

namespace mirel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::waitFor;

constexpr QSize kScreen{1280, 800};
// The pause of a widget that keeps ending, shortened from half a minute.
constexpr std::chrono::milliseconds kRestartPause{4000};

// An agent with dictation on: a widget that has this configuration says so
// in its voice report, and one that has none does not.
const json kConfig = {{"type", "config"},
    {"agents", json::array({{{"id", "agent-1"}, {"name", "Mirel"}, {"transcribeModel", "local:base"},
        {"dictationEnabled", true}}})},
    // An installed chat model: the widget opens and takes prompts.
    {"menuModels", json::array({{{"id", "m"}, {"name", "Model"}, {"capabilities", {"chat"}}, {"size", "1 GB"}}})}};

// "pid (name) state ...": the name and the state of a process, none once it
// has gone.
std::optional<std::pair<std::string, char>> nameAndState(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return std::nullopt;
    auto open = line.find('(');
    auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 >= line.size())
        return std::nullopt;
    return std::make_pair(line.substr(open + 1, close - open - 1), line[close + 2]);
}

class WidgetRestart : public testing::DesktopBridge {
protected:
    void SetUp() override
    {
        DesktopBridge::SetUp();
        xvfb_ = testing::XvfbServer::start({{kScreen.width(), kScreen.height()}});
        if (!xvfb_)
            GTEST_SKIP() << "Xvfb is not available";
        desk_.emplace(xvfb_->display());
        ASSERT_TRUE(desk_->ok());
        menu_.emplace(*desk_, kScreen);
        // The real widget program in place of the fake one.
        auto program = testing::installedProgram(resources_.path());
        std::filesystem::remove(program);
        std::filesystem::create_symlink(
            testing::buildInstallation() / testing::kNotchProgram, program);
        captureStandardError_ = true;
        start({{"DISPLAY", xvfb_->display()}, {"QT_QPA_PLATFORM", "xcb"},
            {"XDG_CONFIG_HOME", (home_ / "config").string()},
            // Without a session bus the widget's libraries would launch one
            // that outlives the test.
            {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
            {"MIREL_TEST_WIDGET_RESTART_PAUSE_MS", std::to_string(kRestartPause.count())}});
    }

    void TearDown() override
    {
        if (desktop_ && !desktop_->waitExit(0ms))
            desktop_->kill(SIGKILL);
    }

    // The widget the configuration starts, once it shows its status
    // button; -1 when none does.
    pid_t configuredWidget()
    {
        EXPECT_EQ(send(1, kConfig), json({{"id", 1}, {"resolve", nullptr}}));
        pid_t pid = widgetOtherThan(-1);
        return pid > 0 && waitFor([&] { return buttonShownBy(pid); }, 20s) ? pid : -1;
    }
    // The desktop's running widget other than `gone`, -1 when none runs.
    pid_t widgetOtherThan(pid_t gone)
    {
        for (pid_t child : testing::childrenOf(desktop_->pid())) {
            auto process = nameAndState(child);
            if (child != gone && process && process->first == "mirel-notch" && process->second != 'Z')
                return child;
        }
        return -1;
    }
    // The same, waiting at most `limit` for one.
    pid_t waitForWidgetOtherThan(pid_t gone, std::chrono::milliseconds limit)
    {
        pid_t found = -1;
        waitFor([&] { return (found = widgetOtherThan(gone)) > 0; }, limit);
        return found;
    }
    // Whether the status button in the top right corner is drawn, by `pid`.
    bool buttonShownBy(pid_t pid)
    {
        QPoint centre = menu_->button().center();
        return desk_->processShowingAt(centre.x(), centre.y()) == pid && menu_->buttonShown();
    }
    // Forgets what the widgets have said so far, once nothing more is on
    // its way from the ones that have ended.
    void forgetWhatWasSaid()
    {
        auto deadline = std::chrono::steady_clock::now() + 5s;
        while (desktop_->readJson(200ms) && std::chrono::steady_clock::now() < deadline) {
        }
        pending_.clear();
    }
    // Whether the widget running now reports the configured agent's voice.
    bool reportsTheConfiguredVoice()
    {
        return !take([](const json& line) {
            const json& payload = line.value("payload", json());
            return payload.is_object() && payload.value("type", "") == "voice-state"
                && payload.value("dictationEnabled", false);
        }).is_null();
    }

    // Whether the open widget's tab shows `asked` in the prompt's bubble
    // (its Copy button copies that text) with the reply below it. The
    // screen, once settled, is kept as `shot`.
    void expectExchangeShown(const std::string& asked, const std::string& shot)
    {
        auto bubble = notch::testing::settledBubble(*desk_);
        saveScreen(shot);
        ASSERT_GE(bubble.top, 0) << "no prompt bubble";
        EXPECT_TRUE(notch::testing::replyText(*desk_, bubble)) << "nothing under the prompt";
        QPoint copy = notch::testing::sentCopyButton(bubble);
        desk_->click(copy.x(), copy.y());
        std::optional<std::string> copied;
        EXPECT_TRUE(waitFor([&] { return (copied = desk_->clipboardText(500ms)) == asked; }, 5s))
            << copied.value_or("(nothing copied)");
    }
    void saveScreen(const std::string& name)
    {
        auto folder = testing::buildDirectory() / "widget-restart";
        std::filesystem::create_directories(folder);
        EXPECT_TRUE(desk_->saveScreenshot(folder / name));
    }

    std::unique_ptr<testing::XvfbServer> xvfb_;
    std::optional<testing::X11Desk> desk_;
    std::optional<notch::testing::MenuOnScreen> menu_;
};

TEST_F(WidgetRestart, AKilledWidgetIsBackAtOnceAndAfterAPauseOnceItHasEndedTenTimesInAMinute)
{
    EXPECT_EQ(send(1, kConfig), json({{"id", 1}, {"resolve", nullptr}}));
    pid_t pid = widgetOtherThan(-1);
    ASSERT_GT(pid, 0) << "the message did not start the widget";
    ASSERT_TRUE(reportsTheConfiguredVoice());
    ASSERT_TRUE(waitFor([&] { return buttonShownBy(pid); }, 20s)) << "no status button";

    for (int end = 1; end <= 9; ++end) {
        SCOPED_TRACE(end);
        forgetWhatWasSaid();
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        pid_t next = waitForWidgetOtherThan(pid, 1s);
        ASSERT_GT(next, 0) << "no new widget within a second";
        pid = next;
        if (end == 1) {
            // With its button, and the configuration nobody sent again.
            ASSERT_TRUE(waitFor([&] { return buttonShownBy(pid); }, 20s)) << "no status button";
            EXPECT_TRUE(reportsTheConfiguredVoice());
            saveScreen("after-restart.png");
        }
        (void)desktop_->standardError(); // keeps its pipe from filling
    }

    // The tenth end within the minute, and the one after it: each time no
    // widget for a while, then one with its button and its configuration.
    for (int end = 10; end <= 11; ++end) {
        SCOPED_TRACE(end);
        forgetWhatWasSaid();
        auto ended = std::chrono::steady_clock::now();
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        EXPECT_EQ(waitForWidgetOtherThan(pid, kRestartPause / 2), -1) << "no pause";
        pid_t next = waitForWidgetOtherThan(pid, 2min);
        ASSERT_GT(next, 0) << "the widget did not come back";
        EXPECT_GE(std::chrono::steady_clock::now() - ended, kRestartPause - 100ms);
        pid = next;
        EXPECT_TRUE(reportsTheConfiguredVoice());
        EXPECT_TRUE(waitFor([&] { return buttonShownBy(pid); }, 20s)) << "no status button";
    }
    std::string errors = desktop_->standardError();
    std::string line = std::string(mirel_desktop_lib::sentences::kWidgetRestartsSlowed) + "\n";
    auto first = errors.find(line);
    EXPECT_NE(first, std::string::npos) << errors;
    EXPECT_EQ(errors.find(line, first + 1), std::string::npos) << errors;

    // Within the pause, a message starts one at once.
    forgetWhatWasSaid();
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(waitFor([&] { return widgetOtherThan(pid) == -1 && !nameAndState(pid); }, 5s));
    EXPECT_EQ(send(2, {{"type", "open-widget"}}), json({{"id", 2}, {"resolve", nullptr}}));
    pid_t sent = widgetOtherThan(pid);
    ASSERT_GT(sent, 0) << "the next message did not start the widget";
    EXPECT_TRUE(reportsTheConfiguredVoice());
    EXPECT_TRUE(waitFor([&] { return buttonShownBy(sent); }, 20s)) << "no status button";
    // The pause then ends without a second widget.
    EXPECT_EQ(waitForWidgetOtherThan(sent, kRestartPause + 1s), -1);
}

// A stopped widget never reads again: the desktop tells it from its missing
// permission requests and replaces it. A widget laying out a huge reply
// keeps asking often enough to be left alone.
TEST_F(WidgetRestart, AStoppedWidgetIsReplacedAfterItsSilenceAndABusyOneIsNot)
{
    pid_t pid = configuredWidget();
    ASSERT_GT(pid, 0) << "no widget with its status button";

    // A reply of a megabyte in one word, shown open: laid out on the GUI
    // thread while the silence limit runs.
    EXPECT_EQ(send(2, {{"type", "open-widget"}}), json({{"id", 2}, {"resolve", nullptr}}));
    std::string huge(1 << 20, 'w');
    EXPECT_EQ(send(3, {{"type", "reply"}, {"id", "P-huge"}, {"tabId", "T-huge"}, {"text", huge}, {"failed", false},
                          {"media", json::array()}}),
        json({{"id", 3}, {"resolve", nullptr}}));
    EXPECT_EQ(waitForWidgetOtherThan(pid, 12s), -1) << "a busy widget was replaced";
    EXPECT_TRUE(nameAndState(pid).has_value());
    std::string silent = std::string(mirel_desktop_lib::sentences::kWidgetSilentReplaced) + "\n";
    EXPECT_EQ(desktop_->standardError().find(silent), std::string::npos);

    forgetWhatWasSaid();
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    // The watch's own line below says it was the silence that replaced it.
    pid_t next = waitForWidgetOtherThan(pid, 2min);
    ASSERT_GT(next, 0) << "the stopped widget was not replaced";
    EXPECT_TRUE(waitFor([&] { return !nameAndState(pid) || nameAndState(pid)->second == 'Z'; }, 5s))
        << "the stopped widget still lives";
    EXPECT_TRUE(reportsTheConfiguredVoice());
    EXPECT_TRUE(waitFor([&] { return buttonShownBy(next); }, 20s)) << "no status button";
    EXPECT_NE(desktop_->standardError().find(silent), std::string::npos);
}

// A widget open with the keyboard in its field, which the machine then
// keeps waiting (each of its threads on one processor at the idle policy,
// beside busy loops there), falls silent while the user types: it is not
// replaced (the log says why), and once the machine lets it run, what was
// typed meanwhile reaches its field and goes out as a prompt.
TEST_F(WidgetRestart, AWidgetTheMachineKeepsWaitingIsKeptWithWhatWasTypedIntoIt)
{
    pid_t pid = configuredWidget();
    ASSERT_GT(pid, 0) << "no widget with its status button";
    EXPECT_EQ(send(2, {{"type", "open-widget"}}), json({{"id", 2}, {"resolve", nullptr}}));
    ASSERT_TRUE(waitFor([&] { return desk_->panelHasFocus(); }, 10s)) << "the panel did not take the keyboard";
    forgetWhatWasSaid();

    auto starved = testing::StarvedProcess::starve(pid, 4);
    ASSERT_TRUE(starved) << starved.error();
    desk_->typeText("typed while starved");
    desk_->type(XK_Return);
    namespace sentences = mirel_desktop_lib::sentences;
    const std::string busy = std::string(sentences::kWidgetSilentWhileTheMachineIsBusy) + "\n";
    const std::string replaced = std::string(sentences::kWidgetSilentReplaced) + "\n";
    std::string errors;
    ASSERT_TRUE(waitFor(
        [&] {
            errors = desktop_->standardError();
            return errors.find(busy) != std::string::npos || errors.find(replaced) != std::string::npos;
        },
        2min))
        << "the widget never fell silent: " << errors;
    starved->letGo();
    EXPECT_EQ(errors.find(replaced), std::string::npos) << errors;

    json prompt = next("prompt");
    ASSERT_TRUE(prompt.is_object()) << "what was typed never went out";
    EXPECT_EQ(prompt["payload"]["text"], "typed while starved");
    EXPECT_EQ(widgetOtherThan(-1), pid) << "the widget was replaced";
}

// The double tap's second press holds the desktop's keyboard (the X server
// keeps the keys typed) until the widget takes them or lets them go. A
// widget stopped 40 ms after that press, while it holds the keyboard, holds
// nobody's typing for long: the desktop replaces it at once, saying why,
// and the keys typed meanwhile reach the window the user was in, as typed.
TEST_F(WidgetRestart, AWidgetStoppedWhileItHoldsTheKeyboardLetsTheTypingThrough)
{
    pid_t pid = configuredWidget();
    ASSERT_GT(pid, 0) << "no widget with its status button";
    Display* display = XOpenDisplay(xvfb_->display().c_str());
    ASSERT_TRUE(display);
    XSetInputFocus(display, desk_->below(), RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    ASSERT_TRUE(desk_->focusIsBelow());
    // Whether another client holds the keyboard: a grab of ours is refused.
    auto keyboardHeld = [&] {
        const bool refused = XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync,
                                 GrabModeAsync, CurrentTime)
            != GrabSuccess;
        if (!refused)
            XUngrabKeyboard(display, CurrentTime);
        XSync(display, False);
        return refused;
    };

    const unsigned super = testing::kRightSuperKeyCode;
    bool held = false;
    for (int attempt = 1; attempt <= 5 && !held; ++attempt) {
        SCOPED_TRACE(attempt);
        desk_->pacedKeys({{super, true}, {super, false, 60ms}, {super, true, 120ms}});
        desk_->settle();
        std::this_thread::sleep_for(40ms);
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        // Asked only once the widget is stopped, so that the question
        // never keeps the widget from holding.
        held = keyboardHeld();
        if (held)
            break;
        // A busy machine kept the widget from the press: tried again.
        ASSERT_EQ(::kill(pid, SIGCONT), 0);
        desk_->pacedKeys({{super, false, 10ms}});
        desk_->settle();
        std::this_thread::sleep_for(1s);
    }
    ASSERT_TRUE(held) << "the widget never held the keyboard at the second press";
    (void)desk_->keysBelow();
    std::vector<testing::X11Desk::PacedKey> typing = {{super, false, 10ms}};
    for (char c : std::string("after")) {
        typing.push_back({desk_->code(KeySym(c)), true, 20ms});
        typing.push_back({desk_->code(KeySym(c)), false, 10ms});
    }
    desk_->pacedKeys(typing);
    desk_->settle();
    testing::X11Desk::Typed typed;
    bool through = waitFor(
        [&] {
            auto more = desk_->keysBelow();
            typed.text += more.text;
            typed.sentByAClient += more.sentByAClient;
            return typed.text.size() >= 5;
        },
        2min);
    XCloseDisplay(display);
    if (!through)
        saveScreen("typing-held-by-a-stopped-widget.png");
    EXPECT_EQ(typed.text, "after") << "the typing did not reach the window the user was in";
    EXPECT_EQ(typed.sentByAClient, 0);
    const std::string errors = desktop_->standardError();
    const std::string heldTooLong = std::string(mirel_desktop_lib::sentences::kWidgetHeldTheKeyboardReplaced) + "\n";
    EXPECT_NE(errors.find(heldTooLong), std::string::npos) << errors;
    EXPECT_EQ(errors.find(mirel_desktop_lib::sentences::kWidgetSilentReplaced), std::string::npos) << errors;
    pid_t next = waitForWidgetOtherThan(pid, 2min);
    ASSERT_GT(next, 0) << "the stopped widget was not replaced";
    EXPECT_TRUE(waitFor([&] { return !nameAndState(pid) || nameAndState(pid)->second == 'Z'; }, 5s))
        << "the stopped widget still lives";
}

// On a desktop without a compositing manager, where the widget is cut to
// its shape, and with one (xcompmgr), where it is translucent.
class WidgetRestartOnADesktop : public WidgetRestart, public ::testing::WithParamInterface<std::string> {
protected:
    void startCompositor()
    {
        if (GetParam() != "xcompmgr")
            return;
        auto program = findExecutable("xcompmgr");
        if (!program)
            GTEST_SKIP() << "xcompmgr is not installed";
        compositor_.emplace(
            testing::ChildHarness::Options{.executable = *program, .environment = {{"DISPLAY", xvfb_->display()}}});
        ASSERT_TRUE(waitFor([&] { return desk_->compositorRunning(); }, 10s)) << "xcompmgr did not start";
    }
    std::string shot(const std::string& name) const { return name + "-" + GetParam() + ".png"; }

    std::optional<testing::ChildHarness> compositor_;
};

// The user asks, and the widget is killed 0.3 s later, before the answer:
// the next widget shows the question and the answer in the prompt's tab,
// and the next prompt of that tab goes on with the same conversation. The
// same when the answer reached a widget that had stopped and was killed
// before it read it: the next one is sent it again, with its question.
TEST_P(WidgetRestartOnADesktop, AReplyToAPromptOfAKilledWidgetIsShownByTheNextOne)
{
    startCompositor();
    if (IsSkipped() || HasFatalFailure())
        return;
    desk_->colourBelow(notch::testing::kDesktop);
    pid_t pid = configuredWidget();
    ASSERT_GT(pid, 0) << "no widget with its status button";
    EXPECT_EQ(send(2, {{"type", "open-widget"}}), json({{"id", 2}, {"resolve", nullptr}}));
    ASSERT_TRUE(waitFor([&] { return desk_->panelHasFocus(); }, 10s)) << "the panel did not take the keyboard";
    desk_->typeText("what is two and two");
    desk_->type(XK_Return);
    json prompt = next("prompt");
    ASSERT_TRUE(prompt.is_object()) << "no prompt";
    json asked = prompt["payload"];
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    pid_t restarted = waitForWidgetOtherThan(pid, 2s);
    ASSERT_GT(restarted, 0);
    ASSERT_TRUE(waitFor([&] { return buttonShownBy(restarted); }, 20s)) << "no status button";

    EXPECT_EQ(send(3, {{"type", "reply"}, {"id", asked["id"]}, {"tabId", asked["tabId"]}, {"text", "Four."},
                          {"failed", false}, {"media", json::array()}}),
        json({{"id", 3}, {"resolve", nullptr}}));
    EXPECT_EQ(send(4, {{"type", "open-widget"}}), json({{"id", 4}, {"resolve", nullptr}}));
    ASSERT_TRUE(waitFor([&] { return desk_->panelHasFocus(); }, 10s)) << "the panel did not take the keyboard";
    expectExchangeShown("what is two and two", shot("reply-after-kill"));

    forgetWhatWasSaid();
    desk_->typeText("and three and three");
    desk_->type(XK_Return);
    json again = next("prompt");
    ASSERT_TRUE(again.is_object()) << "no prompt from the next widget";
    EXPECT_EQ(again["payload"]["tabId"], asked["tabId"]);
    EXPECT_EQ(again["payload"]["agentId"], asked["agentId"]);

    // Stopped, sent the answer, then killed: the answer waits unread in the
    // pipe of a widget that is gone.
    ASSERT_EQ(::kill(restarted, SIGSTOP), 0);
    EXPECT_EQ(send(5, {{"type", "reply"}, {"id", again["payload"]["id"]}, {"tabId", asked["tabId"]},
                          {"text", "Six."}, {"failed", false}, {"media", json::array()}}),
        json({{"id", 5}, {"resolve", nullptr}}));
    ASSERT_EQ(::kill(restarted, SIGKILL), 0);
    pid_t third = waitForWidgetOtherThan(restarted, 2s);
    ASSERT_GT(third, 0);
    ASSERT_TRUE(waitFor([&] { return buttonShownBy(third); }, 20s)) << "no status button";
    EXPECT_EQ(send(6, {{"type", "open-widget"}}), json({{"id", 6}, {"resolve", nullptr}}));
    ASSERT_TRUE(waitFor([&] { return desk_->panelHasFocus(); }, 10s)) << "the panel did not take the keyboard";
    expectExchangeShown("and three and three", shot("unread-reply-after-kill"));
}

INSTANTIATE_TEST_SUITE_P(Desktops, WidgetRestartOnADesktop, ::testing::Values("no-compositor", "xcompmgr"),
    [](const ::testing::TestParamInfo<std::string>& desktop) {
        std::string name = desktop.param;
        std::erase(name, '-');
        return name;
    });

} // namespace
} // namespace mirel

// The widget is the user's only window. On a private X server, with
// mirel-desktop driven through its page bridge and the real widget program:
// a widget killed with signal 9 is followed within a second by a new one
// that shows its status button and has the configuration sent last; the
// tenth end within a minute leaves it ended, and the next message starts
// one again. The screen after a restart is kept in build/widget-restart/.

#include <csignal>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "src/sentences.h"
#include "tests/e2e/desktop_bridge.h"
#include "tests/support/process_tree.h"
#include "tests/support/xvfb.h"
// Last: these bring Xlib's macros.
#include "native/notch/testing/MenuOnScreen.h"

namespace mirel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::waitFor;

constexpr QSize kScreen{1280, 800};

// An agent with dictation on: a widget that has this configuration says so
// in its voice report, and one that has none does not.
const json kConfig = {{"type", "config"},
    {"agents", json::array({{{"id", "agent-1"}, {"name", "Mirel"}, {"transcribeModel", "local:base"},
        {"dictationEnabled", true}}})}};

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
        auto program = resources_ / testing::kNotchProgram;
        std::filesystem::remove(program);
        std::filesystem::create_symlink(
            testing::buildDirectory() / "bundle/resources" / testing::kNotchProgram, program);
        captureStandardError_ = true;
        start({{"DISPLAY", xvfb_->display()}, {"QT_QPA_PLATFORM", "xcb"},
            {"XDG_CONFIG_HOME", (home_ / "config").string()},
            // Without a session bus the widget's libraries would launch one
            // that outlives the test.
            {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}});
    }

    void TearDown() override
    {
        if (desktop_ && !desktop_->waitExit(0ms))
            desktop_->kill(SIGKILL);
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

    std::unique_ptr<testing::XvfbServer> xvfb_;
    std::optional<testing::X11Desk> desk_;
    std::optional<notch::testing::MenuOnScreen> menu_;
};

TEST_F(WidgetRestart, AKilledWidgetIsBackWithinASecondUntilItHasEndedTenTimesInAMinute)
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
            auto folder = testing::buildDirectory() / "widget-restart";
            std::filesystem::create_directories(folder);
            EXPECT_TRUE(desk_->saveScreenshot(folder / "after-restart.png"));
        }
        (void)desktop_->standardError(); // keeps its pipe from filling
    }

    // The tenth end within the minute: no widget until the next message.
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    EXPECT_EQ(waitForWidgetOtherThan(pid, 2s), -1);
    EXPECT_TRUE(waitFor([&] { return !menu_->buttonShown(); }, 10s)) << "a status button stayed";
    std::string errors = desktop_->standardError();
    std::string line = std::string(sentences::kWidgetRestartsPaused) + "\n";
    auto first = errors.find(line);
    EXPECT_NE(first, std::string::npos) << errors;
    EXPECT_EQ(errors.find(line, first + 1), std::string::npos) << errors;

    forgetWhatWasSaid();
    EXPECT_EQ(send(2, {{"type", "open-widget"}}), json({{"id", 2}, {"resolve", nullptr}}));
    pid = widgetOtherThan(-1);
    ASSERT_GT(pid, 0) << "the next message did not start the widget";
    EXPECT_TRUE(reportsTheConfiguredVoice());
    EXPECT_TRUE(waitFor([&] { return buttonShownBy(pid); }, 20s)) << "no status button";
}

} // namespace
} // namespace mirel

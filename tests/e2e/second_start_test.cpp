// A second start of Mirel by the same user while it runs, with every real
// program on a private X server, with no window manager and under openbox
// and xfwm4, a window of another program's holding the keyboard before
// each second start: Mirel started by scripts/start.sh from a
// tree whose release installation holds the test build's programs (its
// install and build steps stand-ins that print what the real ones print
// when nothing is left to do). The second start (start.sh, its launcher's
// options, mirel-desktop itself) says that Mirel runs, opens the running
// widget with the keyboard in its field, ends the desktop's launch it was
// handed, and ends with success, and Escape gives the keyboard back to that
// window; --quit ends Mirel. A running Mirel that is
// stopped leaves the second start with a sentence, and many at once are
// each served.

#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "src/sentences.h"
#include "tests/support/child_harness.h"
#include "tests/support/omni_installation.h"
#include "tests/support/process_tree.h"
#include "tests/support/program_run.h"
#include "tests/support/start_checkout.h"
// Last: these bring Xlib's macros.
#include "native/notch/testing/WindowManagerFixture.h"
#include "tests/support/desk_programs.h"
#include "tests/support/launch_messages.h"

namespace mirel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ChildHarness;
using testing::ResourceDir;
using testing::TempDir;
using testing::waitFor;

using testing::finish;
using testing::LaunchMessages;
using testing::Ran;

class SecondStart : public notch::testing::NotchUnderAWindowManager {
protected:
    static constexpr int kAnswers = 12;

    void SetUp() override
    {
        NotchUnderAWindowManager::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(openTheDeskBelow(desk_, 0x2a7f62));

        testing::layStartCheckout(tree_.path());

        json answers = json::array();
        for (int n = 1; n <= kAnswers; ++n) {
            json answer = {{"role", "assistant"}, {"content", "Answer " + std::to_string(n) + "."}};
            answers.push_back({{"body", testing::completion(answer, std::nullopt)}});
        }
        auto installation = testing::installOmni(
            home_.path(), resources_.path(), tree_ / "build-release/bundle", answers, home_ / "server-log.jsonl");
        testing::wrapWidget(resources_.path(), widgetInput_.path(), widgetOutput_.path());
        environment_ = testing::deskEnvironment(server_->display(), home_.path(), resources_.path());
        environment_.insert(environment_.end(), installation.begin(), installation.end());
        environment_.push_back({"XDG_STATE_HOME", (home_ / "state").string()});

        first_.emplace(ChildHarness::Options{.executable = "/bin/bash",
            .arguments = {(tree_ / "scripts/start.sh").string()},
            .environment = environment_,
            .captureStandardError = true});
        ASSERT_TRUE(first_->started());
        ASSERT_TRUE(widgetInput_.find(
            [](const json& line) {
                return line.value("type", "") == "config"
                    && line.dump().find("\"available\":true") != std::string::npos;
            },
            120s))
            << "the widget never learnt of an available model:\n"
            << first_->standardError();
    }

    void TearDown() override
    {
        for (pid_t pid : testing::processesWithEnvironment("XDG_DATA_HOME=" + (home_ / "data").string()))
            ::kill(pid, SIGKILL);
        NotchUnderAWindowManager::TearDown();
    }

    // Another program's window holds the keyboard, as a user's does before
    // they start Mirel again: under a window manager, the one it activated;
    // without one, the one that took the focus itself while the pointer
    // rests on yet another window, which the keyboard must not go to.
    void keyboardToAnotherWindow()
    {
        if (aWindowManagerRuns()) {
            ASSERT_TRUE(desk_->giveBelowTheKeyboard(60s)) << "the window below did not get the keyboard";
        } else {
            if (!underThePointer_) {
                underThePointer_.emplace(server_->display());
                ASSERT_TRUE(underThePointer_->ok());
                XMoveResizeWindow(
                    display_, underThePointer_->below(), kWidth / 2, kHeight / 2, kWidth / 2, kHeight / 2);
                XSync(display_, False);
            }
            underThePointer_->movePointer(kWidth * 3 / 4, kHeight * 3 / 4);
            desk_->focusBelow();
            ASSERT_TRUE(desk_->focusIsBelow()) << "the window below did not take the focus";
        }
        ASSERT_FALSE(desk_->panelHasFocus());
    }

    // A second start: `command` run from the tree, with `more` in its
    // environment; what it printed and how it ended.
    Ran secondStart(const std::vector<std::string>& command, std::vector<std::pair<std::string, std::string>> more = {})
    {
        auto child = start(command, std::move(more));
        return finish(*child);
    }
    std::unique_ptr<ChildHarness> start(
        const std::vector<std::string>& command, std::vector<std::pair<std::string, std::string>> more = {})
    {
        auto environment = environment_;
        environment.insert(environment.end(), more.begin(), more.end());
        std::vector<std::string> arguments(command.begin() + 1, command.end());
        auto child = std::make_unique<ChildHarness>(ChildHarness::Options{.executable = command.front(),
            .arguments = arguments,
            .environment = environment,
            .workingDirectory = tree_.path(),
            .captureStandardError = true});
        EXPECT_TRUE(child->started());
        return child;
    }

    // Types `text` and Return; whether the widget sent it as a prompt.
    bool asks(const std::string& text)
    {
        desk_->typeText(text);
        desk_->type(XK_Return);
        auto asked = [&](const json& line) {
            return line.value("type", "") == "prompt" && line.value("text", "") == text;
        };
        return widgetOutput_.find(asked, 60s).has_value();
    }
    // Escape closes the widget; whether the keyboard came back to the
    // window the user was in.
    bool closeTheWidget()
    {
        desk_->type(XK_Escape);
        return waitFor([&] { return desk_->focusIsBelow(); }, 60s);
    }
    // The desktop's log (its standard error and the widget's) from `from`
    // bytes on.
    std::string logSince(std::size_t from) const
    {
        std::ifstream in(home_ / "state/com.mirel.desktop/mirel.log", std::ios::binary);
        std::string log((std::istreambuf_iterator<char>(in)), {});
        return log.substr(std::min(from, log.size()));
    }
    // Whether the desktop replaced a widget that a stalled machine left
    // silent since the log held `from` bytes.
    bool widgetReplacedSince(std::size_t from) const
    {
        const std::string said = logSince(from);
        return said.find(mirel_desktop_lib::sentences::kWidgetSilentReplaced) != std::string::npos
            || said.find(mirel_desktop_lib::sentences::kWidgetHeldTheKeyboardReplaced) != std::string::npos;
    }
    std::filesystem::path desktopProgram() const { return tree_ / "build-release/bundle/mirel-desktop"; }
    std::string running() const
    {
        return "Mirel is already running.\nIt runs on the display " + server_->display() + ".\n";
    }
    // The running desktop's process.
    pid_t desktopPid() const
    {
        for (pid_t pid : testing::processesWithEnvironment("XDG_DATA_HOME=" + (home_ / "data").string())) {
            if (testing::processName(pid) == "mirel-desktop")
                return pid;
        }
        return -1;
    }
    int builds() const { return testing::buildsIn(tree_.path()); }

    std::optional<testing::X11Desk> desk_;
    // Without a window manager: a window of another program's where the
    // pointer rests.
    std::optional<testing::X11Desk> underThePointer_;
    TempDir tree_;
    TempDir home_;
    ResourceDir resources_;
    testing::LineFile widgetInput_{home_ / "widget-input.jsonl"};
    testing::LineFile widgetOutput_{home_ / "widget-output.jsonl"};
    std::vector<std::pair<std::string, std::string>> environment_;
    std::optional<ChildHarness> first_;
};

// Each way a user starts Mirel again opens the running widget with the
// keyboard in its field, says that Mirel runs, and ends with success; the
// launch the desktop handed it ends, and nothing is built.
TEST_P(SecondStart, EachWayOfStartingAgainOpensTheChatWithTheKeyboard)
{
    const std::string start = (tree_ / "scripts/start.sh").string();
    struct Case {
        const char* name;
        std::vector<std::string> command;
        std::vector<std::pair<std::string, std::string>> environment;
        std::string said;
        std::optional<std::string> launch; // the message that ends its launch
    };
    const std::vector<Case> cases = {
        {"start.sh", {"/bin/bash", start}, {}, running(), std::nullopt},
        {"start.sh --open-chat", {"/bin/bash", start, "--open-chat"}, {}, running(), std::nullopt},
        {"mirel-desktop, the launcher", {desktopProgram().string()}, {}, "Mirel is already running.\n", std::nullopt},
        {"mirel-desktop --open-chat, the launcher's Open chat and the desktop's shortcut",
            {desktopProgram().string(), "--open-chat"}, {}, "Mirel is already running.\n", std::nullopt},
        {"launched with a startup id", {"/bin/bash", start},
            {{"DESKTOP_STARTUP_ID", "launcher/My \"Mirel\" \\ 1/2-host_TIME0"}}, running(),
            "remove: ID=\"launcher/My \\\"Mirel\\\" \\\\ 1/2-host_TIME0\""},
        {"launched with an activation token", {desktopProgram().string()}, {{"XDG_ACTIVATION_TOKEN", "token-2"}},
            "Mirel is already running.\n", "remove: ID=\"token-2\""},
    };
    const int buildsBefore = builds();
    int asked = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int attempt = 1;; ++attempt) {
            const std::size_t logBefore = logSince(0).size();
            ASSERT_NO_FATAL_FAILURE(keyboardToAnotherWindow());
            LaunchMessages launches(server_->display());
            const auto started = std::chrono::steady_clock::now();
            auto second = this->start(c.command, c.environment);
            // The figure a user meets: from the command to the keyboard in the
            // field (printed, never held to a bound).
            auto opened = testing::timeUntil(started, [&] { return desk_->panelHasFocus(); });
            Ran ran = finish(*second);
            EXPECT_EQ(ran.status, 0) << ran.errors;
            EXPECT_EQ(ran.output, c.said);
            EXPECT_EQ(ran.errors, "");
            ASSERT_TRUE(opened) << "the widget did not take the keyboard";
            std::cout << GetParam() << ", " << c.name << ": the keyboard in the field after " << opened->count()
                      << " ms\n";
            EXPECT_TRUE(asks("Question " + std::to_string(++asked) + "?")) << "the typing did not reach the field";
            if (c.launch) {
                EXPECT_TRUE(testing::launchEndHeard(launches, *c.launch, 60s)) << "the desktop's launch was not ended";
            }
            if (closeTheWidget())
                break;
            // A machine that stalled for minutes (memory reclaim at a load of
            // 42) kept the widget from answering the desktop, which replaced
            // it, keyboard and all: where a widget that dies holding the
            // keyboard leaves it is the window manager's choice (xfwm4 with
            // its compositor off keeps it on a window of its own). Such a round
            // is done again, at most twice.
            ASSERT_TRUE(widgetReplacedSince(logBefore) && attempt < 3)
                << "the keyboard did not come back: " << desk_->focusHolder() << " holds it";
        }
    }
    EXPECT_EQ(builds(), buildsBefore) << "a second start built";
}

// --quit ends the running Mirel, start.sh's first start with it, and says
// so; once none runs, it says that and starts nothing.
TEST_P(SecondStart, QuitEndsTheRunningMirelAndStartsNone)
{
    const std::string start = (tree_ / "scripts/start.sh").string();
    const int buildsBefore = builds();
    Ran ran = secondStart({"/bin/bash", start, "--quit"});
    EXPECT_EQ(ran.status, 0) << ran.errors;
    EXPECT_EQ(ran.output, "Mirel is quitting.\n");
    EXPECT_EQ(ran.errors, "");
    auto ended = first_->waitExit(120s);
    ASSERT_TRUE(ended) << "Mirel did not end";
    EXPECT_TRUE(ended->exitedWith(0));
    for (const std::vector<std::string>& command :
        {std::vector<std::string>{"/bin/bash", start, "--quit"}, {desktopProgram().string(), "--quit"}}) {
        SCOPED_TRACE(command.back());
        ran = secondStart(command);
        EXPECT_EQ(ran.status, 0) << ran.errors;
        EXPECT_EQ(ran.output, "Mirel is not running.\n");
        EXPECT_EQ(ran.errors, "");
    }
    EXPECT_EQ(builds(), buildsBefore) << "--quit built";
    EXPECT_EQ(desktopPid(), -1) << "--quit started Mirel";
}

// A running Mirel that is stopped does not hold the second start: it ends
// with a sentence; once Mirel runs on, starts at once are each served, and
// so is one that comes while a crowd of connections holds half a line.
TEST_P(SecondStart, NeitherAStoppedMirelNorACrowdHoldsASecondStartAndManyAtOnceAreServed)
{
    const pid_t desktop = desktopPid();
    ASSERT_GT(desktop, 0);
    ASSERT_NO_FATAL_FAILURE(keyboardToAnotherWindow());
    ASSERT_EQ(::kill(desktop, SIGSTOP), 0);
    Ran ran = secondStart({desktopProgram().string()});
    ::kill(desktop, SIGCONT);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.output, "Mirel is already running.\n");
    EXPECT_EQ(ran.errors,
        "Mirel is running, but did not answer within 5 seconds: it may be stopped or busy. If it stays so, end it, "
        "then start Mirel again.\n");

    std::vector<std::unique_ptr<ChildHarness>> starts;
    for (int n = 0; n < 4; ++n)
        starts.push_back(start(n % 2 ? std::vector<std::string>{desktopProgram().string()}
                                     : std::vector<std::string>{"/bin/bash", (tree_ / "scripts/start.sh").string()}));
    for (auto& one : starts) {
        ran = finish(*one);
        EXPECT_EQ(ran.status, 0) << ran.errors;
        EXPECT_TRUE(ran.output.starts_with("Mirel is already running.\n")) << ran.output;
    }
    ASSERT_TRUE(waitFor([&] { return desk_->panelHasFocus(); }, 60s)) << "the widget did not take the keyboard";
    EXPECT_TRUE(asks("All at once?"));
    closeTheWidget();

    // Two hundred connections of the user's own, each holding half a line
    // open, keep no second start out.
    const std::string socket = (home_ / "data/com.mirel.desktop/instance.socket").string();
    std::vector<int> flood;
    for (int n = 0; n < 200; ++n) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
        ASSERT_EQ(::send(fd, "{\"request\":\"open", 16, MSG_NOSIGNAL), 16);
        flood.push_back(fd);
    }
    ASSERT_NO_FATAL_FAILURE(keyboardToAnotherWindow());
    ran = secondStart({desktopProgram().string()});
    EXPECT_EQ(ran.status, 0) << ran.errors;
    EXPECT_EQ(ran.output, "Mirel is already running.\n");
    ASSERT_TRUE(waitFor([&] { return desk_->panelHasFocus(); }, 60s)) << "the widget did not take the keyboard";
    EXPECT_TRUE(asks("Past the crowd?"));
    for (int fd : flood)
        ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, SecondStart, ::testing::Values("none", "openbox", "xfwm4 --compositor=off"),
    notch::testing::windowManagerName);

} // namespace
} // namespace mirel

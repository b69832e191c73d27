// A start of Mirel for its chat while Mirel does not run (what the
// launcher's "Open chat" and the shortcut run), in the Wayland sessions of
// KDE Plasma (KWin) and GNOME (GNOME Shell), each compositor nested in a
// private X server whose keyboard it takes, with Xwayland for X clients:
// the real programs (the page in the web engine, the widget, the model
// service with the fake inference server), started while a Wayland window
// has the keyboard. Once Mirel is up the chat opens with the keyboard, and
// what is typed there is answered; three starts running, each ended by
// --quit. Screens are kept in build/first-start-wayland/.

// Qt's headers before Xlib's.
#include <QLibraryInfo>
#include <QPoint>

#include <csignal>
#include <iostream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/nested_desktop.h"
#include "tests/support/nested_x_client.h"
#include "tests/support/omni_installation.h"
#include "tests/support/process_tree.h"
#include "tests/support/program_run.h"
#include "tests/support/xvfb.h"
// Last: these bring Xlib's macros.
#include "native/notch/testing/NestedSessionWindows.h"
#include "tests/support/desk_programs.h"

namespace mirel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::ChildHarness;
using testing::NestedDesktop;
using testing::waitFor;
using testing::X11Desk;

constexpr int kWidth = 1280;
constexpr int kHeight = 800;
// On the session's windows, below the widget.
constexpr QPoint kLowSpot{kWidth / 2, kHeight - 60};
constexpr int kRounds = 3;

class FirstStartInAWaylandSession : public ::testing::TestWithParam<NestedDesktop::Kind> {
protected:
    void SetUp() override
    {
        if (auto missing = notch::testing::notInstalledForTheWidget(GetParam()); !missing.empty())
            GTEST_SKIP() << missing;
        if (auto why = testing::startNestedDesktop(GetParam(), {kWidth, kHeight}, outer_, session_); !why.empty())
            GTEST_SKIP() << why;
        ASSERT_NO_FATAL_FAILURE(
            testing::openTheSessionsXClient(*session_, outer_->display(), keyboard_, desk_, display_));

        json answers = json::array();
        for (int n = 1; n <= kRounds; ++n) {
            json answer = {{"role", "assistant"}, {"content", "Answer " + std::to_string(n) + "."}};
            answers.push_back({{"body", testing::completion(answer, std::nullopt)}});
        }
        auto installation
            = testing::installOmni(home(), resources_.path(), home() / "bin", answers, home() / "server-log.jsonl");
        testing::wrapWidget(resources_.path(), widgetInput_.path(), widgetOutput_.path());
        // The session's user: its folders are the ones the desktop's
        // launchers use.
        environment_ = session_->clientEnvironment();
        environment_.insert(environment_.end(),
            {{"HOME", home().string()}, {"XDG_DATA_HOME", session_->dataHome().string()},
                {"XDG_CONFIG_HOME", (home() / "config").string()}, {"XDG_CACHE_HOME", (home() / "cache").string()},
                {"XDG_STATE_HOME", (home() / "state").string()}, {"QT_QPA_PLATFORM", "xcb"},
                {"MIREL_RESOURCE_DIR", resources_.path().string()}, {"MIREL_RUN_MARK", files_.path().string()}});
        environment_.insert(environment_.end(), installation.begin(), installation.end());
    }
    void TearDown() override
    {
        // What the runs started; the session's own programs share its folders.
        for (pid_t pid : testing::processesWithEnvironment("MIREL_RUN_MARK=" + files_.path().string()))
            ::kill(pid, SIGKILL);
        testing::closeTheSessionsXClient(display_);
    }

    fs::path home() const { return session_->dataHome().parent_path(); }

    std::unique_ptr<ChildHarness> run(std::vector<std::string> arguments)
    {
        auto child = std::make_unique<ChildHarness>(ChildHarness::Options{.executable = home() / "bin/mirel-desktop",
            .arguments = std::move(arguments),
            .environment = environment_,
            .captureStandardError = true});
        EXPECT_TRUE(child->started());
        return child;
    }
    // The widget program of the run, once it runs.
    pid_t widget()
    {
        pid_t found = -1;
        waitFor(
            [&] {
                for (pid_t pid : testing::processesWithEnvironment("MIREL_RUN_MARK=" + files_.path().string())) {
                    if (testing::executableOf(pid).filename() == "mirel-notch" && testing::isRunning(pid))
                        found = pid;
                }
                return found > 0;
            },
            120s);
        return found;
    }
    // Once the widget has the keyboard, types `text` and Return; whether the
    // widget sent it and the inference server's answer came back. GNOME
    // Shell hands Xwayland the keyboard on the window's second activation,
    // a quarter of a second after the first: the keys wait for it.
    bool typedIntoTheChat(pid_t widget, const std::string& text)
    {
        if (!waitFor([&] { return testing::activeWindowIsOf(display_, widget); }, 120s))
            return false;
        std::this_thread::sleep_for(400ms);
        keyboard_->typeText(text);
        keyboard_->type(XK_Return);
        return testing::replyToPrompt(widgetOutput_, widgetInput_, text, 120s).has_value();
    }

    std::unique_ptr<testing::XvfbServer> outer_;
    std::unique_ptr<NestedDesktop> session_;
    std::optional<X11Desk> keyboard_;
    std::optional<X11Desk> desk_;
    Display* display_ = nullptr;
    testing::TempDir files_;
    testing::ResourceDir resources_;
    testing::LineFile widgetInput_{files_ / "widget-input.jsonl"};
    testing::LineFile widgetOutput_{files_ / "widget-output.jsonl"};
    std::vector<std::pair<std::string, std::string>> environment_;
};

// From a Wayland window, which X never hears of: each start for the chat
// opens it with the keyboard once Mirel is up.
TEST_P(FirstStartInAWaylandSession, AStartForTheChatOpensItWithTheKeyboard)
{
    std::optional<ChildHarness> wayland;
    std::string typed;
    int opened = 0;
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        if (!wayland) {
            ASSERT_TRUE(notch::testing::startWaylandWindow(
                *session_, wayland, typed, display_, desk_->below(), *keyboard_, kLowSpot));
        } else {
            ASSERT_TRUE(waitFor(
                [&] {
                    keyboard_->click(kLowSpot.x(), kLowSpot.y());
                    keyboard_->typeText("w");
                    return notch::testing::waylandWindowTyped(*wayland, typed, "w", 1s);
                },
                30s))
                << "the Wayland window did not take the keyboard";
        }
        auto first = run({"--open-chat"});
        const pid_t shown = widget();
        ASSERT_GT(shown, 0) << "the widget did not start:\n" << first->standardError();
        bool chat = typedIntoTheChat(shown, "round " + std::to_string(round));
        if (!chat)
            testing::keepPicture(*keyboard_, "first-start-wayland", GetParam(), "round-" + std::to_string(round));
        opened += chat ? 1 : 0;
        EXPECT_TRUE(chat) << "the chat did not open with the keyboard, or what was typed there went unanswered";
        testing::Ran quit = testing::finish(*run({"--quit"}));
        EXPECT_EQ(quit.status, 0) << quit.errors;
        ASSERT_TRUE(first->waitExit(120s)) << "Mirel did not end";
    }
    std::cout << NestedDesktop::name(GetParam()) << ": a start for the chat opened it with the keyboard " << opened
              << " of " << kRounds << " times\n";
}

INSTANTIATE_TEST_SUITE_P(Compositors, FirstStartInAWaylandSession,
    ::testing::Values(NestedDesktop::Kind::Kwin, NestedDesktop::Kind::GnomeShell), testing::desktopName);

} // namespace
} // namespace mirel

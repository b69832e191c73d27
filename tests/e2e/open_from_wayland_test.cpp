// Opening the running Mirel from a Wayland window, in the Wayland sessions
// of KDE Plasma (KWin) and GNOME (GNOME Shell), each compositor nested in a
// private X server whose keyboard it takes (keys are typed there, as a
// user types at the session), with Xwayland for X clients. mirel-desktop
// runs there through its page bridge with the real widget, holding Mirel's
// place: the Mirel that second starts reach.
//
// - A second start (mirel-desktop, with and without a startup id) opens the
//   chat with the keyboard taken from a Wayland window, five times running.
// - GNOME: the desktop's own shortcut, set by scripts/shortcut.sh and
//   carried out by gnome-settings-daemon's media keys part, opens it from
//   gnome-terminal, five times running; the launcher in GNOME's overview
//   and its Open chat action open it; a launch GNOME shows (an entry with
//   startup notification) ends once the chat opened; Quit Mirel ends it.
// Screens are kept in build/open-from-wayland/.

// Qt's headers before Xlib's.
#include <QLibraryInfo>
#include <QPoint>

#include <csignal>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "common/process/process.h"
#include "tests/support/desktop_bridge.h"
#include "tests/support/nested_desktop.h"
#include "tests/support/nested_x_client.h"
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
constexpr int kRounds = 5;

const json kConfig = {{"type", "config"}, {"agents", json::array({{{"id", "agent-1"}, {"name", "Mirel"}}})},
    {"menuModels", json::array({{{"id", "m"}, {"name", "Model"}, {"capabilities", {"chat"}}, {"size", "1 GB"}}})}};

using testing::finish;
using testing::Ran;

class OpenFromAWaylandWindow : public testing::DesktopBridge,
                               public ::testing::WithParamInterface<NestedDesktop::Kind> {
protected:
    void SetUp() override
    {
        DesktopBridge::SetUp();
        if (auto missing = notch::testing::notInstalledForTheWidget(GetParam()); !missing.empty())
            GTEST_SKIP() << missing;
        if (auto why = testing::startNestedDesktop(GetParam(), {kWidth, kHeight}, outer_, session_); !why.empty())
            GTEST_SKIP() << why;
        ASSERT_NO_FATAL_FAILURE(
            testing::openTheSessionsXClient(*session_, outer_->display(), keyboard_, desk_, display_));

        // The real widget program, behind a pass-through that keeps a copy
        // of what the desktop sends it.
        fs::remove(testing::installedProgram(resources_.path()));
        testing::wrapWidget(resources_.path(), widgetInput_.path());
        // The session's user: its folders are the ones the desktop's
        // launchers and settings daemons use.
        user_ = session_->clientEnvironment();
        const fs::path home = session_->dataHome().parent_path();
        user_.insert(user_.end(), {{"HOME", home.string()}, {"XDG_DATA_HOME", session_->dataHome().string()},
                                      {"XDG_CONFIG_HOME", (home / "config").string()},
                                      {"XDG_CACHE_HOME", (home / "cache").string()}});
        auto environment = user_;
        environment.insert(environment.end(),
            {{"QT_QPA_PLATFORM", "xcb"}, {"MIREL_RESOURCE_DIR", resources_.path().string()}});
        desktop_.emplace(ChildHarness::Options{program_, arguments_, environment, {}, false});
        ASSERT_TRUE(desktop_->started()) << desktop_->startError();
        EXPECT_EQ(send(1, kConfig), json({{"id", 1}, {"resolve", nullptr}}));
        widget_ = widgetOf(desktop_->pid());
        ASSERT_GT(widget_, 0) << "the configuration did not start the widget";
    }
    void TearDown() override
    {
        if (desktop_ && !desktop_->waitExit(0ms))
            desktop_->kill(SIGKILL);
        helpers_.clear();
        testing::closeTheSessionsXClient(display_);
    }

    // The widget program the desktop started, behind its pass-through:
    // the process that runs the program itself.
    static pid_t widgetOf(pid_t desktop)
    {
        pid_t found = -1;
        waitFor(
            [&] {
                std::vector<pid_t> below = testing::childrenOf(desktop);
                for (std::size_t at = 0; at < below.size(); ++at) {
                    std::error_code error;
                    auto program = fs::read_symlink("/proc/" + std::to_string(below[at]) + "/exe", error);
                    if (!error && program.filename() == "mirel-notch" && testing::isRunning(below[at]))
                        found = below[at];
                    for (pid_t child : testing::childrenOf(below[at]))
                        below.push_back(child);
                }
                return found > 0;
            },
            30s);
        return found;
    }

    // A program of the session's user, started in the session.
    ChildHarness& startInTheSession(const fs::path& program, std::vector<std::string> arguments,
        std::vector<std::pair<std::string, std::string>> more = {})
    {
        auto environment = user_;
        environment.insert(environment.end(), more.begin(), more.end());
        helpers_.push_back(std::make_unique<ChildHarness>(ChildHarness::Options{.executable = program,
            .arguments = std::move(arguments),
            .environment = environment,
            .captureStandardError = true}));
        return *helpers_.back();
    }
    Ran runInTheSession(const fs::path& program, std::vector<std::string> arguments,
        std::vector<std::pair<std::string, std::string>> more = {})
    {
        return finish(startInTheSession(program, std::move(arguments), std::move(more)));
    }

    // Once the widget has the keyboard, types `text` and Return; whether the
    // widget sent it as a prompt (which is then answered). GNOME Shell hands
    // Xwayland the keyboard on the window's second activation, a quarter of
    // a second after the first: the keys wait for it, as a user's would.
    bool typedIntoTheChat(const std::string& text, std::chrono::milliseconds limit = 60s)
    {
        return promptAfterTyping(text, limit) == text;
    }
    // The same, with the whole prompt the widget sent (what was typed into
    // the field before, and `text`); empty when none came.
    std::string promptAfterTyping(const std::string& text, std::chrono::milliseconds limit = 60s)
    {
        if (!waitFor([&] { return testing::activeWindowIsOf(display_, widget_); }, limit))
            return "";
        std::this_thread::sleep_for(400ms);
        keyboard_->typeText(text);
        keyboard_->type(XK_Return);
        json prompt = take([](const json& line) {
            return line.contains("payload") && line["payload"].is_object()
                && line["payload"].value("type", "") == "prompt";
        });
        if (!prompt.is_object())
            return "";
        const json& asked = prompt["payload"];
        const int call = ++calls_;
        EXPECT_EQ(send(call, {{"type", "reply"}, {"id", asked["id"]}, {"tabId", asked["tabId"]}, {"text", "Yes."},
                                 {"failed", false}, {"media", json::array()}}),
            json({{"id", call}, {"resolve", nullptr}}));
        return asked.value("text", "");
    }
    // Escape closes the widget; the compositor's active window is none of
    // the widget's any more.
    bool closedWithEscape()
    {
        keyboard_->type(XK_Escape);
        return waitFor([&] { return !testing::activeWindowIsOf(display_, widget_); }, 30s);
    }
    void picture(const std::string& name)
    {
        testing::keepPicture(*keyboard_, "open-from-wayland", GetParam(), name);
    }
    // The startup ids the widget was handed with "open-widget", in order
    // (empty for one without).
    std::vector<std::string> startupIdsHanded() const
    {
        std::vector<std::string> ids;
        for (const auto& line : widgetInput_.lines()) {
            if (line.value("type", "") == "open-widget")
                ids.push_back(line.value("startupId", ""));
        }
        return ids;
    }

    std::unique_ptr<testing::XvfbServer> outer_;
    std::unique_ptr<NestedDesktop> session_;
    std::optional<X11Desk> keyboard_;
    std::optional<X11Desk> desk_;
    Display* display_ = nullptr;
    testing::LineFile widgetInput_{home_ / "widget-input.jsonl"};
    std::vector<std::pair<std::string, std::string>> user_;
    pid_t widget_ = -1;
    int calls_ = 1;
    std::vector<std::unique_ptr<ChildHarness>> helpers_;
};

// From a Wayland window, which X never hears of: each second start opens
// the chat with the keyboard, and Escape gives the keyboard back to the
// window. A startup id the second start was handed reaches the widget.
TEST_P(OpenFromAWaylandWindow, ASecondStartOpensTheChatWithTheKeyboard)
{
    std::optional<ChildHarness> wayland;
    std::string typed;
    ASSERT_TRUE(notch::testing::startWaylandWindow(*session_, wayland, typed, display_, desk_->below(), *keyboard_,
        kLowSpot));
    int opened = 0;
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string id = "launcher/Mirel-" + std::to_string(round) + "_TIME0";
        std::vector<std::pair<std::string, std::string>> handed;
        if (round % 2 == 0)
            handed.push_back({"DESKTOP_STARTUP_ID", id});
        Ran ran = runInTheSession(program_, {}, handed);
        EXPECT_EQ(ran.status, 0) << ran.errors;
        EXPECT_EQ(ran.output, "Mirel is already running.\n");
        bool chat = typedIntoTheChat("round " + std::to_string(round));
        if (!chat)
            picture("round-" + std::to_string(round));
        opened += chat ? 1 : 0;
        EXPECT_TRUE(chat) << "the chat did not open with the keyboard";
        auto handedIds = startupIdsHanded();
        EXPECT_EQ(handedIds.empty() ? "(none)" : handedIds.back(), round % 2 == 0 ? id : "");
        ASSERT_TRUE(closedWithEscape());
        const std::string back = "b" + std::to_string(round);
        EXPECT_TRUE(waitFor(
            [&] {
                keyboard_->typeText(back);
                return notch::testing::waylandWindowTyped(*wayland, typed, back, 1s);
            },
            20s))
            << "the Wayland window did not get the keyboard back";
    }
    std::cout << NestedDesktop::name(GetParam()) << ": the second start opened the chat with the keyboard " << opened
              << " of " << kRounds << " times\n";
}

INSTANTIATE_TEST_SUITE_P(Compositors, OpenFromAWaylandWindow,
    ::testing::Values(NestedDesktop::Kind::Kwin, NestedDesktop::Kind::GnomeShell), testing::desktopName);

// GNOME's own ways in: its shortcut settings, its overview's launcher and
// the launcher's actions.
class OpenInGnome : public OpenFromAWaylandWindow {
protected:
    void SetUp() override
    {
        OpenFromAWaylandWindow::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (const char* program : {"gnome-terminal", "gsettings", "dbus-update-activation-environment"}) {
            if (!findExecutable(program))
                GTEST_SKIP() << program << " is not installed";
        }
        if (!fs::exists(kMediaKeys))
            GTEST_SKIP() << kMediaKeys << " (gnome-settings-daemon) is not installed";
        // A checkout of Mirel's scripts whose install and build steps are
        // stand-ins, so that nothing is built should Mirel not run, with the
        // build's desktop program in its release installation.
        fs::create_directories(checkout_ / "scripts");
        for (const char* script : {"start.sh", "mirel-folders.sh", "build-lock.sh", "install-launcher.sh",
                 "desktop-entry.sh", "virtual-display-help.sh", "shortcut.sh"})
            fs::copy_file(testing::sourceDirectory() / "scripts" / script, checkout_ / "scripts" / script);
        for (const char* stand : {"install-deps.sh", "build.sh"})
            std::ofstream(checkout_ / "scripts" / stand) << "echo built >>\"$(dirname \"$0\")/../built\"\n";
        fs::create_directories(checkout_ / "build-release/bundle");
        fs::create_symlink(program_, checkout_ / "build-release/bundle/mirel-desktop");
        // Programs the session's bus starts (gnome-terminal's server) find
        // the session's displays, as a session manager tells the bus.
        Ran told = runInTheSession(*findExecutable("dbus-update-activation-environment"),
            {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE"});
        ASSERT_EQ(told.status, 0) << told.errors;
    }
    void TearDown() override
    {
        // gnome-terminal's server, started by the bus, ends with the session.
        EXPECT_FALSE(fs::exists(checkout_ / "built")) << "a start built Mirel";
        OpenFromAWaylandWindow::TearDown();
    }

    // gnome-terminal shows, in front, with the keyboard.
    ::testing::AssertionResult terminalHasTheKeyboard()
    {
        XIconifyWindow(display_, desk_->below(), DefaultScreen(display_));
        XFlush(display_);
        startInTheSession(*findExecutable("gnome-terminal"), {"--", "bash"});
        if (!waitFor([&] { return focusedWindowClass() == "gnome-terminal-server"; }, 60s)) {
            picture("terminal");
            return ::testing::AssertionFailure() << "gnome-terminal did not take the keyboard: " << focusedWindowClass();
        }
        return ::testing::AssertionSuccess();
    }
    // The class of the window GNOME Shell gives the keyboard to.
    std::string focusedWindowClass()
    {
        auto answer = session_->evaluateInShell(
            "global.display.focus_window ? global.display.focus_window.get_wm_class() : ''");
        if (!answer || answer->size() < 4)
            return "";
        return answer->substr(2, answer->size() - 4); // in GVariant's quotes and JSON's
    }
    // Ctrl+Alt+Space on the session's keyboard.
    void pressTheShortcut()
    {
        const unsigned control = keyboard_->code(XK_Control_L);
        const unsigned alt = keyboard_->code(XK_Alt_L);
        keyboard_->key(control, true);
        keyboard_->key(alt, true);
        keyboard_->tap(keyboard_->code(XK_space));
        keyboard_->key(alt, false);
        keyboard_->key(control, false);
    }
    // GNOME Shell's answer to `script`, none when it failed.
    std::optional<std::string> inTheShell(const std::string& script) { return session_->evaluateInShell(script); }
    // Asks GNOME Shell, as its overview does on a click, to launch the
    // application `id`, or its action `action`; false until the shell knows
    // the application (it picks up a new launcher within seconds).
    bool launch(const std::string& id, const std::string& action = "")
    {
        const std::string app = "imports.gi.Shell.AppSystem.get_default().lookup_app('" + id + "')";
        const std::string call = action.empty() ? app + ".activate()"
                                                : app + ".launch_action('" + action + "', global.get_current_time(), -1)";
        return waitFor([&] { return inTheShell(call + "; 1") == "'1'"; }, 60s);
    }
    // The launches GNOME Shell shows as under way (startup notification).
    std::string launchesUnderWay()
    {
        return inTheShell("imports.gi.Shell.WindowTracker.get_default().get_startup_sequences()"
                          ".map(s => s.get_id()).join(' ')")
            .value_or("(no answer)");
    }

    static constexpr const char* kMediaKeys = "/usr/libexec/gsd-media-keys";
    testing::TempDir top_;
    // With a percent sign, which GLib's command-line launcher reads as the
    // start of a field code, and GNOME 43's settings daemon as itself.
    fs::path checkout_ = top_ / "Mirel's 100% checkout";
};

// gnome-terminal holds the keyboard; Ctrl+Alt+Space, bound by shortcut.sh
// to the checkout's mirel-desktop, opens the chat with the keyboard in its
// field, five times running, and Escape gives the keyboard back to the
// terminal.
TEST_P(OpenInGnome, TheShortcutOpensTheChatFromGnomeTerminal)
{
    startInTheSession(kMediaKeys, {});
    Ran bound = runInTheSession("/bin/bash", {(checkout_ / "scripts/shortcut.sh").string(), "on"});
    ASSERT_EQ(bound.status, 0) << bound.errors;
    ASSERT_TRUE(terminalHasTheKeyboard());
    // The settings daemon takes the shortcut a moment after it is set:
    // pressed again until it has.
    ASSERT_TRUE(waitFor(
        [&] {
            pressTheShortcut();
            return waitFor([&] { return testing::activeWindowIsOf(display_, widget_); }, 3s);
        },
        60s))
        << "the shortcut never opened the widget";
    ASSERT_TRUE(typedIntoTheChat("first"));
    ASSERT_TRUE(closedWithEscape());
    int opened = 0;
    std::string times;
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(waitFor([&] { return focusedWindowClass() == "gnome-terminal-server"; }, 30s))
            << "the keyboard did not come back to gnome-terminal";
        pressTheShortcut();
        // From the key's release to the widget's window active (printed,
        // never held to a bound).
        auto active = testing::timeUntil(
            std::chrono::steady_clock::now(), [&] { return testing::activeWindowIsOf(display_, widget_); });
        times += " " + (active ? std::to_string(active->count()) : std::string("-"));
        bool chat = typedIntoTheChat("shortcut " + std::to_string(round));
        if (!chat)
            picture("shortcut-" + std::to_string(round));
        opened += chat ? 1 : 0;
        EXPECT_TRUE(chat) << "the shortcut did not open the chat with the keyboard";
        ASSERT_TRUE(closedWithEscape());
    }
    std::cout << "GNOME Shell: the shortcut opened the chat with the keyboard from gnome-terminal " << opened << " of "
              << kRounds << " times, its window active after (ms):" << times
              << "; startup ids handed: " << json(startupIdsHanded()).dump() << "\n";

    // Letters typed at a delay after the key, as a user types on: those
    // typed before the field holds the keyboard go to the terminal (its
    // line is emptied before each round). What reached the field is printed
    // for each delay; the typing after the field holds the keyboard always
    // reaches it.
    const std::string word = "abcdefgh";
    for (int delay : {0, 100, 200, 300, 400, 600, 800, 1000, 1500}) {
        SCOPED_TRACE("typed after " + std::to_string(delay) + " ms");
        ASSERT_TRUE(waitFor([&] { return focusedWindowClass() == "gnome-terminal-server"; }, 30s))
            << "the keyboard did not come back to gnome-terminal";
        keyboard_->type(XK_u, keyboard_->code(XK_Control_L));
        pressTheShortcut();
        std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(delay));
        keyboard_->typeText(word);
        const std::string reached = promptAfterTyping("!");
        ASSERT_TRUE(reached.ends_with("!")) << "the typing after the chat opened did not reach it: " << reached;
        std::cout << "GNOME Shell: letters typed " << delay << " ms after the shortcut, one every 2 ms: \""
                  << reached.substr(0, reached.size() - 1) << "\" of \"" << word << "\" reached the field\n";
        ASSERT_TRUE(closedWithEscape());
    }
}

// The launcher in GNOME's overview and its Open chat action open the
// running Mirel's chat with the keyboard; a launch GNOME shows as under way
// ends once the chat opened; Quit Mirel ends Mirel.
TEST_P(OpenInGnome, TheLauncherAndItsActionsReachTheRunningMirel)
{
    fs::create_directories(checkout_ / "build-release/bundle/resources/icons");
    fs::copy(testing::buildDirectory() / "bundle/resources/icons/hicolor",
        checkout_ / "build-release/bundle/resources/icons/hicolor", fs::copy_options::recursive);
    Ran installed = runInTheSession("/bin/bash", {(checkout_ / "scripts/install-launcher.sh").string()});
    ASSERT_EQ(installed.status, 0) << installed.errors;
    // An entry of the user's that starts Mirel as well, with the startup
    // notification that Mirel's own entry does not ask for: GNOME shows its
    // launch as under way until the program it started says it is done.
    // (A percent sign of its path is doubled, as the entry's command asks,
    // and env runs it: GLib looks for the program before it reads the
    // doubled sign.)
    const fs::path shown = session_->dataHome() / "applications/mirel.test.shown.desktop";
    std::string program;
    for (char c : (checkout_ / "build-release/bundle/mirel-desktop").string())
        program += c == '%' ? std::string("%%") : std::string(1, c);
    std::ofstream(shown) << "[Desktop Entry]\nType=Application\nName=Mirel shown\nExec=env \"" << program
                         << "\"\nStartupNotify=true\n";
    ASSERT_TRUE(terminalHasTheKeyboard());

    struct Case {
        const char* name;
        std::string id;
        std::string action;
    };
    const std::vector<Case> cases = {
        {"Mirel in the overview", "com.mirel.Mirel.desktop", ""},
        {"its Open chat action", "com.mirel.Mirel.desktop", "open-chat"},
        {"an entry with startup notification", "mirel.test.shown.desktop", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(waitFor([&] { return focusedWindowClass() == "gnome-terminal-server"; }, 30s))
            << "the keyboard is not with gnome-terminal";
        ASSERT_TRUE(launch(c.id, c.action)) << "GNOME Shell does not know " << c.id;
        bool chat = typedIntoTheChat(c.name);
        if (!chat)
            picture(c.id + "-" + c.action);
        EXPECT_TRUE(chat) << "the chat did not open with the keyboard";
        EXPECT_TRUE(waitFor([&] { return launchesUnderWay() == "'\"\"'"; }, 10s))
            << "a launch is still shown as under way: " << launchesUnderWay();
        ASSERT_TRUE(closedWithEscape());
    }
    std::cout << "GNOME Shell: startup ids handed: " << json(startupIdsHanded()).dump() << "\n";

    ASSERT_TRUE(launch("com.mirel.Mirel.desktop", "quit"));
    auto ended = desktop_->waitExit(60s);
    ASSERT_TRUE(ended) << "Quit Mirel did not end Mirel";
    EXPECT_TRUE(ended->exitedWith(0));
}

INSTANTIATE_TEST_SUITE_P(Gnome, OpenInGnome, ::testing::Values(NestedDesktop::Kind::GnomeShell), testing::desktopName);

} // namespace
} // namespace mirel

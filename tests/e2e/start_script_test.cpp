// scripts/start.sh as a user runs it, in a terminal of its own (a pseudo
// terminal, so that Control+C is the terminal's): a copy of the script in a
// tree whose release installation holds the test build's programs and the
// fake llama-server, its dependency and build steps standing in for the
// real ones with what they print when nothing is left to do. Mirel starts
// on a virtual display of its own, answers a typed question, and ends on
// Control+C; the terminal shows a few lines, the log file the rest. A
// second start while Mirel runs says that it runs, and where (how it hands
// over to the running Mirel is second_start_test.cpp's).

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "common/system/display_platform.h"
#include "tests/support/child_harness.h"
#include "tests/support/desk_programs.h"
#include "tests/support/omni_installation.h"
#include "tests/support/shell_command.h"
#include "tests/support/silent_display.h"
#include "tests/support/x11_desk.h"

namespace mirel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ResourceDir;
using testing::TempDir;
using testing::waitFor;

// A program on the slave side of a pseudo terminal, its session leader, so
// the terminal is its controlling terminal and its group the foreground.
class Terminal {
public:
    Terminal(const std::vector<std::string>& command, const std::filesystem::path& folder,
        const std::vector<std::pair<std::string, std::string>>& environment)
    {
        std::vector<std::string> words = command;
        std::vector<std::string> settings;
        for (const auto& [name, value] : environment)
            settings.push_back(name + "=" + value);
        std::vector<char*> argv, envp;
        for (auto& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        for (auto& setting : settings)
            envp.push_back(setting.data());
        envp.push_back(nullptr);
        std::string where = folder.string();
        pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            // Only calls that are safe after a fork of a threaded program.
            if (::chdir(where.c_str()) != 0)
                ::_exit(126);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        if (master_ >= 0)
            ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~Terminal()
    {
        if (pid_ > 0 && !status_) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0)
            ::close(master_);
    }
    bool started() const { return pid_ > 0 && master_ >= 0; }
    pid_t pid() const { return pid_; }

    // Everything the terminal showed so far, read for up to `limit`.
    const std::string& read(std::chrono::milliseconds limit = 0ms)
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        do {
            pollfd ready{master_, POLLIN, 0};
            if (::poll(&ready, 1, 20) > 0) {
                char buffer[4096];
                ssize_t got = ::read(master_, buffer, sizeof buffer);
                if (got > 0)
                    shown_.append(buffer, std::size_t(got));
            }
        } while (std::chrono::steady_clock::now() < deadline);
        return shown_;
    }
    // Waits up to `limit` for the terminal to show a match of `pattern`.
    std::optional<std::smatch> await(const std::regex& pattern, std::chrono::milliseconds limit)
    {
        std::smatch match;
        bool found = waitFor([&] { return std::regex_search(read(), match, pattern); }, limit);
        return found ? std::optional<std::smatch>(match) : std::nullopt;
    }
    void type(const std::string& keys) { (void)!::write(master_, keys.data(), keys.size()); }
    // Whether the program has ended (its status is kept for waitExit).
    bool ended()
    {
        int status = 0;
        if (!status_ && ::waitpid(pid_, &status, WNOHANG) == pid_)
            status_ = status;
        return status_.has_value();
    }
    // The exit status once the program has ended, within `limit`.
    std::optional<int> waitExit(std::chrono::milliseconds limit)
    {
        waitFor(
            [&] {
                read();
                return ended();
            },
            limit);
        read(200ms);
        if (!status_)
            return std::nullopt;
        return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : 128 + WTERMSIG(*status_);
    }

private:
    pid_t pid_ = -1;
    int master_ = -1;
    std::string shown_;
    std::optional<int> status_;
};

// The lines a terminal shows: its output split at line ends, with the
// echo of Control+C and empty lines left out.
std::vector<std::string> shownLines(const std::string& output)
{
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        std::erase(line, '\r');
        if (line.starts_with("^C"))
            line.erase(0, 2);
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeScript(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path) << text;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// Stands in for mirel-desktop where start.sh looks for it. It notes how it
// was started in STANDIN_RAN, when given. Told to, it ends
// at once with a status (after a start-up failure's one line for 101);
// else it runs as Mirel does: once the test says go, it takes the user's
// instance lock (or says that Mirel runs and ends), notes its pid, and on
// a request to end ends with the status it was given. Perl: it holds the
// lock itself, as the desktop does, so the kernel's list of locks names it.
constexpr const char* kStandInDesktop = R"PERL(#!/usr/bin/perl
use strict;
use warnings;
use Fcntl qw(:flock);
$| = 1;
if (my $ran = $ENV{STANDIN_RAN}) {
    open(my $trace, '>>', $ran) or die "no trace: $!";
    print $trace join(' ', $0, @ARGV), "\n";
    close $trace;
}
if (defined $ENV{STANDIN_EXIT}) {
    print STDERR "Unable to start Mirel: the stand-in was told to fail.\n" if $ENV{STANDIN_EXIT} == 101;
    exit $ENV{STANDIN_EXIT};
}
if (my $go = $ENV{STANDIN_GO}) {
    select(undef, undef, undef, 0.01) until -e $go;
}
if (my $failed = $ENV{STANDIN_FAIL_FIRST}) {
    if (mkdir $failed) {
        print STDERR "Unable to start Mirel: the first start fails.\n";
        exit 101;
    }
}
mkdir $ENV{XDG_DATA_HOME};
mkdir "$ENV{XDG_DATA_HOME}/com.mirel.desktop";
open(my $lock, '>>', "$ENV{XDG_DATA_HOME}/com.mirel.desktop/instance.lock") or die "no lock: $!";
if (!flock($lock, LOCK_EX | LOCK_NB)) {
    print "Mirel is already running.\n";
    exit 0;
}
$SIG{TERM} = sub { exit($ENV{STANDIN_ON_TERM} // 0) };
open(my $desktops, '>>', $ENV{STANDIN_DESKTOPS}) or die "no list: $!";
print $desktops "$$\n";
close $desktops;
sleep while 1;
)PERL";

// Read by every bash the test starts (BASH_ENV), it acts in start.sh
// alone: before the script's commands it waits for events of the stand-in
// desktop, so that what a busy machine does now and then happens every
// time. "reaped": the desktop has ended, and bash has collected it, before
// the script's first command after starting it. "term-in-wait": a request
// to end reaches the script while it waits for the desktop, and the
// desktop, ended by it, has been collected before the script takes the
// wait's status (the hook runs inside the script's trap too, where the
// desktop has not been asked to end yet). The hook notes in its mark that
// it acted.
constexpr const char* kRaceHook = R"HOOK(
[ "${0##*/}" = start.sh ] || return 0
hook_state=idle
race_hook() {
  case "${STANDIN_HOOK:-}" in
    reaped)
      if [ "$hook_state" = idle ] && [ -n "${desktop_pid:-}" ]; then
        while [ -e "/proc/$desktop_pid" ]; do sleep 0.01; done
        hook_state=done
        echo acted >"$STANDIN_HOOK_MARK"
      fi
      ;;
    term-in-wait)
      if [ "$hook_state" = idle ] && [ "$BASH_COMMAND" = 'wait "$desktop_pid"' ]; then
        hook_state=sending
        (
          while [ "$(cat "/proc/$$/wchan" 2>/dev/null)" != do_wait ]; do sleep 0.01; done
          echo sent >"$STANDIN_HOOK_MARK.sent"
          kill -TERM $$
        ) &
      elif [ "$hook_state" = sending ] && [ "$BASH_COMMAND" = 'status=$?' ]; then
        while [ -e "/proc/$desktop_pid" ]; do sleep 0.01; done
        hook_state=done
        echo acted >"$STANDIN_HOOK_MARK"
      fi
      ;;
  esac
}
trap race_hook DEBUG
)HOOK";

class StartScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        fillTree(tree_.path());
        environment_ = {{"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
            {"HOME", home_.path().string()}, {"XDG_DATA_HOME", (home_ / "data").string()},
            {"XDG_CACHE_HOME", (home_ / "cache").string()}, {"XDG_CONFIG_HOME", (home_ / "config").string()},
            {"XDG_STATE_HOME", (home_ / "state").string()}, {"TERM", "xterm"},
            // Without a session bus the engine's libraries would launch one
            // that outlives the test.
            {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}};
    }

    // The script and its help in `tree` beside stand-ins for the steps that
    // install and build: they print what the real ones print when
    // everything is in place, and leave a mark that they ran.
    static void fillTree(const std::filesystem::path& tree)
    {
        std::filesystem::create_directories(tree / "scripts");
        for (const char* script :
            {"start.sh", "virtual-display-help.sh", "mirel-folders.sh", "build-lock.sh", "compiler-cache.sh",
                "install-launcher.sh", "desktop-entry.sh"})
            std::filesystem::copy_file(testing::sourceDirectory() / "scripts" / script, tree / "scripts" / script);
        writeScript(tree / "scripts/install-deps.sh", "touch \"$(dirname \"$0\")/../installed\"\n");
        // The build counts its runs and notes two at once.
        writeScript(tree / "scripts/build.sh",
            "[ \"$1\" = --release ] || exit 2\n"
            "tree=\"$(dirname \"$0\")/..\"\n"
            "mkdir \"$tree/building\" 2>/dev/null || touch \"$tree/two-builds-at-once\"\n"
            "touch \"$tree/built\"\necho >>\"$tree/builds\"\necho 'ninja: no work to do.'\n"
            "sleep 0.1\nrmdir \"$tree/building\" 2>/dev/null || true\n");
    }
    // The real build.sh in `tree`, on a project with nothing to build.
    static void realBuildIn(const std::filesystem::path& tree)
    {
        std::filesystem::remove(tree / "scripts/build.sh");
        std::filesystem::copy_file(testing::sourceDirectory() / "scripts/build.sh", tree / "scripts/build.sh");
        std::ofstream(tree / "CMakeLists.txt") << "cmake_minimum_required(VERSION 3.16)\nproject(nothing NONE)\n";
    }

    // The stand-in desktop in the installation, and the environment of a
    // start of it on a display of the user's.
    std::vector<std::pair<std::string, std::string>> withStandInDesktop(
        std::vector<std::pair<std::string, std::string>> extra) const
    {
        std::filesystem::create_directories(tree_ / "build-release/bundle");
        if (!std::filesystem::exists(tree_ / "build-release/bundle/mirel-desktop"))
            writeScript(tree_ / "build-release/bundle/mirel-desktop", kStandInDesktop);
        auto environment = environment_;
        environment.push_back({"DISPLAY", ":0"});
        environment.insert(environment.end(), extra.begin(), extra.end());
        return environment;
    }

    std::filesystem::path lockFile() const { return home_ / "data/com.mirel.desktop/instance.lock"; }
    std::filesystem::path logFile() const { return home_ / "state/com.mirel.desktop/mirel.log"; }

    TempDir tree_;
    TempDir home_;
    std::vector<std::pair<std::string, std::string>> environment_;
};

TEST_F(StartScript, AQuietTerminalAndTheWholeLogInTheStateFolder)
{
    ResourceDir resources;
    testing::LineFile widgetInput(home_ / "widget-input.jsonl");
    auto installation = testing::installOmni(home_.path(), resources.path(), tree_ / "build-release/bundle",
        json::array({{{"body", testing::completion({{"role", "assistant"}, {"content", "4"}}, std::nullopt)}}}),
        home_ / "server-log.jsonl");
    testing::wrapWidget(resources.path(), widgetInput.path());
    auto environment = environment_;
    environment.insert(environment.end(), installation.begin(), installation.end());
    environment.push_back({"MIREL_RESOURCE_DIR", resources.path().string()});

    Terminal terminal({"/bin/bash", "scripts/start.sh"}, tree_.path(), environment);
    ASSERT_TRUE(terminal.started());
    auto help = terminal.await(std::regex("DISPLAY=(:[0-9]+) xdotool"), 60s);
    ASSERT_TRUE(help) << "no virtual display:\n" << terminal.read();
    const std::string display = (*help)[1];
    // Closed before Control+C: the display ends with Mirel.
    std::optional<testing::X11Desk> desk(std::in_place, display);
    ASSERT_TRUE(desk->ok());

    ASSERT_TRUE(widgetInput.find(
        [](const json& line) {
            return line.value("type", "") == "config" && line.dump().find("\"available\":true") != std::string::npos;
        },
        90s))
        << "the widget never learnt of an available model:\n" << terminal.read();
    ASSERT_TRUE(desk->openPanelByDoubleTap(60s)) << "the widget did not open";
    desk->typeText("What is 2+2?");
    desk->type(XK_Return);
    auto reply = widgetInput.find([](const json& line) { return line.value("type", "") == "reply"; }, 60s);
    ASSERT_TRUE(reply) << "no reply:\n" << terminal.read();
    EXPECT_EQ(reply->second["text"], "4");

    desk.reset();
    terminal.type("\x03"); // Control+C
    auto status = terminal.waitExit(60s);
    ASSERT_TRUE(status) << "start.sh did not end on Control+C:\n" << terminal.read() << "\nMirel's log:\n" << readFile(logFile());
    auto lines = shownLines(terminal.read());
    std::string shown;
    for (const auto& line : lines)
        shown += line + "\n";
    EXPECT_LT(lines.size(), 15u) << shown;
    EXPECT_NE(shown.find("Mirel's log: " + logFile().string()), std::string::npos) << shown;
    EXPECT_EQ(shown.find("llama-server"), std::string::npos) << "the server's log reached the terminal:\n" << shown;
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << "colour codes reached the terminal:\n" << shown;

    // The log holds what the programs wrote, the server's log among it,
    // and only its owner may read it.
    std::string log = readFile(logFile());
    EXPECT_NE(log.find("llama-server\x1b[0m main: server is listening on http://127.0.0.1:"), std::string::npos) << log;
    EXPECT_NE(log.find("POST /v1/chat/completions 200"), std::string::npos) << log;
    auto permissions = std::filesystem::status(logFile()).permissions();
    EXPECT_EQ(permissions & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
        std::filesystem::perms::none);
}

TEST_F(StartScript, ASecondStartSaysThatMirelRunsAndWhereAndDoesNothingElse)
{
    // A running Mirel holds its instance lock (here `flock` holds it, with
    // the environment it is given, until it is killed).
    std::filesystem::create_directories(lockFile().parent_path());
    std::ofstream(lockFile()).close();
    // No program of Mirel's is at hand here to hand the start over with:
    // the holder is not one, and the tree has no installation.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> holderEnvironment;
        std::vector<std::string> arguments;
        std::string expected;
        int status;
    } cases[] = {
        {"its display known", {{"DISPLAY", ":77"}}, {}, "Mirel is already running.\nIt runs on the display :77.\n", 0},
        {"no display to tell", {{"DISPLAY", ""}}, {}, "Mirel is already running.\n", 0},
        {"asked to quit", {{"DISPLAY", ":77"}}, {"--quit"},
            "Mirel runs, but no program of Mirel's is at hand to ask it to quit: quit it from its menu.\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ChildHarness holder({.executable = "/usr/bin/flock",
            .arguments = {"--close", lockFile().string(), "-c", "echo held; exec cat"},
            .environment = c.holderEnvironment});
        ASSERT_EQ(holder.readLine(10s), "held");

        std::vector<std::string> command = {"/bin/bash", "scripts/start.sh"};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        Terminal terminal(command, tree_.path(), environment_);
        ASSERT_TRUE(terminal.started());
        auto status = terminal.waitExit(30s);
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, c.status);
        std::string shown = terminal.read();
        std::erase(shown, '\r');
        EXPECT_EQ(shown, c.expected);
        EXPECT_FALSE(std::filesystem::exists(tree_ / "installed")) << "it installed";
        EXPECT_FALSE(std::filesystem::exists(tree_ / "built")) << "it built";
        holder.kill(SIGKILL);
        holder.waitExit();
    }
}

// Anything but what start.sh takes is said at once, before anything is
// locked, installed, built or started (it once went to mirel-desktop only
// after the build, or was passed over), as bash would read it.
TEST_F(StartScript, WhatStartShDoesNotTakeIsSaidBeforeAnything)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"an unknown option", {"--verbose"}, "--verbose"},
        {"a word", {"chat"}, "chat"},
        {"an option without its value", {"--page-bridge"}, "--page-bridge"},
        {"an empty word", {""}, "''"},
        {"a line break", {"--quit\n--open-chat"}, "$'--quit\\n--open-chat'"},
        {"two that each go alone", {"--quit", "--open-chat"}, "--quit --open-chat"},
        {"one twice", {"--open-chat", "--open-chat"}, "--open-chat --open-chat"},
        {"the page bridge with another", {"--page-bridge=stdio", "--open-chat"}, "--page-bridge=stdio --open-chat"},
    };
    const std::filesystem::path desktops = home_ / "desktops";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> command = {"/bin/bash", "scripts/start.sh"};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        Terminal terminal(command, tree_.path(), withStandInDesktop({{"STANDIN_DESKTOPS", desktops.string()}}));
        ASSERT_TRUE(terminal.started());
        auto status = terminal.waitExit(60s);
        ASSERT_TRUE(status) << "start.sh went on:\n" << terminal.read();
        EXPECT_EQ(*status, 2);
        std::string shown = terminal.read();
        std::erase(shown, '\r');
        EXPECT_EQ(shown,
            "start.sh does not take " + c.shown
                + ": it takes no argument, or one of --open-chat, --quit and --page-bridge=stdio.\n");
        EXPECT_FALSE(std::filesystem::exists(tree_ / "installed")) << "it installed";
        EXPECT_FALSE(std::filesystem::exists(tree_ / "built")) << "it built";
        EXPECT_FALSE(std::filesystem::exists(home_ / "data")) << "it made Mirel's folders";
        EXPECT_FALSE(std::filesystem::exists(desktops)) << "it started Mirel";
    }
}

// A checkout whose path holds what CMake cannot take in a path is said
// plainly, by build.sh and by start.sh before it installs anything: CMake
// itself named a folder that does not exist.
TEST_F(StartScript, ACheckoutPathCMakeCannotTakeIsSaid)
{
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        std::string folder;
        std::string held;
    };
    const std::vector<Case> cases = {
        {"a backslash", "back\\slash", "a backslash (\\)"},
        {"a semicolon", "semi;colon", "a semicolon (;)"},
        {"a double quote", "say \"hi\"", "a double quote (\")"},
    };
    struct Command {
        std::vector<std::string> words;
        std::string again;
    };
    const std::vector<Command> commands = {
        {{"/bin/bash", "scripts/start.sh"}, "start Mirel again"},
        {{"/bin/bash", "scripts/build.sh", "--release"}, "build Mirel again"},
    };
    for (const auto& c : cases) {
        const fs::path tree = tree_ / c.folder / "mirel";
        fillTree(tree);
        realBuildIn(tree);
        for (const auto& command : commands) {
            SCOPED_TRACE(std::string(c.name) + ", " + command.words[1]);
            Terminal terminal(command.words, tree, environment_);
            ASSERT_TRUE(terminal.started());
            auto status = terminal.waitExit(60s);
            ASSERT_TRUE(status) << terminal.read();
            EXPECT_EQ(*status, 1);
            std::string shown = terminal.read();
            std::erase(shown, '\r');
            EXPECT_EQ(shown,
                "Mirel cannot be built in " + tree.string() + ": its path holds " + c.held
                    + ", which CMake cannot take in a path. Move the checkout to a folder whose path holds none, then "
                    + command.again + ".\n");
            EXPECT_FALSE(fs::exists(tree / "installed")) << "it installed";
            EXPECT_FALSE(fs::exists(tree / "build-release/build.ninja")) << "it configured";
        }
    }
}

// What stands where the lock or the log belongs is said in a sentence, and
// start.sh stops there, before it installs or builds anything: a named pipe
// at the lock once made it wait for a writer for good. Nothing is made or
// changed through a link; a state folder that is a link is written through
// (the user chose where it leads), but its target keeps its mode.
TEST_F(StartScript, WhatStandsWhereTheLockOrTheLogBelongsIsSaid)
{
    namespace fs = std::filesystem;
    const fs::path state = home_ / "state/com.mirel.desktop";
    const fs::path elsewhere = home_ / "elsewhere";
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string expected; // the terminal's whole output
    };
    auto named = [&](const fs::path& path, const std::string& rest) { return path.string() + rest; };
    const std::vector<Case> cases = {
        {"a named pipe at the lock",
            [&] {
                fs::create_directories(lockFile().parent_path());
                ASSERT_EQ(::mkfifo(lockFile().c_str(), 0600), 0);
            },
            named(lockFile(), " is a named pipe, not Mirel’s lock file. Remove it, then start Mirel again.\n")},
        {"a link at the lock",
            [&] {
                fs::create_directories(lockFile().parent_path());
                fs::create_symlink(elsewhere / "lock", lockFile());
            },
            named(lockFile(), " is a symbolic link, not Mirel’s lock file. Remove it, then start Mirel again.\n")},
        {"a folder at the lock", [&] { fs::create_directories(lockFile()); },
            named(lockFile(), " is a folder, not Mirel’s lock file. Remove it, then start Mirel again.\n")},
        {"a link at the log",
            [&] {
                fs::create_directories(state);
                std::ofstream(elsewhere / "notes") << "the user's notes\n";
                fs::create_symlink(elsewhere / "notes", logFile());
            },
            named(logFile(), " is a symbolic link, not Mirel’s log. Remove it, then start Mirel again.\n")},
        {"a named pipe at the log",
            [&] {
                fs::create_directories(state);
                ASSERT_EQ(::mkfifo(logFile().c_str(), 0600), 0);
            },
            named(logFile(),
                " is a special file (a named pipe, a socket or a device), not Mirel’s log. Remove it, then start Mirel "
                "again.\n")},
        {"a state folder that is a link to nothing",
            [&] {
                fs::create_directories(state.parent_path());
                fs::create_symlink(elsewhere / "gone", state);
            },
            named(state,
                " is a link to " + (elsewhere / "gone").string()
                    + ", which does not exist. Create that folder or remove the link, then start Mirel again.\n")},
        {"a file where the state folder belongs", [&] { std::ofstream(home_ / "state") << "a file"; },
            named(home_ / "state", " is a file where Mirel needs a folder. Move it away, then start Mirel again.\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& folder : {home_ / "data", home_ / "state", elsewhere})
            fs::remove_all(folder);
        fs::create_directories(elsewhere);
        c.arrange();
        Terminal terminal({"/bin/bash", "scripts/start.sh"}, tree_.path(), environment_);
        ASSERT_TRUE(terminal.started());
        auto status = terminal.waitExit(30s);
        ASSERT_TRUE(status) << "start.sh did not stop:\n" << terminal.read();
        EXPECT_EQ(*status, 1);
        std::string shown = terminal.read();
        std::erase(shown, '\r');
        EXPECT_EQ(shown, c.expected);
        EXPECT_FALSE(fs::exists(tree_ / "installed")) << "it installed";
        EXPECT_FALSE(fs::exists(elsewhere / "lock")) << "a lock was made through the link";
        if (fs::exists(elsewhere / "notes")) {
            EXPECT_EQ(readFile(elsewhere / "notes"), "the user's notes\n");
        }
    }

    // A state folder that is a link: the log goes where it leads, owner-only,
    // and the folder there keeps its mode. (Without the desktop program in
    // the installation, start.sh ends with bash's word on it.)
    for (const auto& folder : {home_ / "data", home_ / "state", elsewhere})
        fs::remove_all(folder);
    fs::create_directories(elsewhere);
    fs::permissions(elsewhere, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
            | fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(state.parent_path());
    fs::create_symlink(elsewhere, state);
    auto environment = environment_;
    environment.push_back({"DISPLAY", ":0"});
    Terminal terminal({"/bin/bash", "scripts/start.sh"}, tree_.path(), environment);
    ASSERT_TRUE(terminal.started());
    auto status = terminal.waitExit(30s);
    ASSERT_TRUE(status) << terminal.read();
    EXPECT_EQ(*status, 127) << terminal.read();
    EXPECT_EQ(fs::status(elsewhere).permissions() & fs::perms::all,
        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
            | fs::perms::others_exec);
    EXPECT_TRUE(fs::is_symlink(state));
    EXPECT_EQ(fs::status(elsewhere / "mirel.log").permissions() & fs::perms::all,
        fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_NE(terminal.read().find("build-release/bundle/mirel-desktop: No such file or directory"), std::string::npos)
        << terminal.read();
}

// The desktop's exit status is start.sh's own, whenever the desktop ends:
// also when it ended, and bash collected it, before the script first looked
// (which once made a failed start look like success, without its reason),
// and when a request to end (Control+C) cut the script's wait short just as
// the desktop ended. A hook makes the script wait for those moments every
// time (kRaceHook); each case also runs as it comes.
TEST_F(StartScript, TheDesktopsExitStatusIsTheScriptsWheneverItEnds)
{
    namespace fs = std::filesystem;
    const fs::path hook = home_ / "hook.sh";
    std::ofstream(hook) << kRaceHook;
    const fs::path mark = home_ / "hook-acted";
    const fs::path desktops = home_ / "desktops";
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> environment;
        std::string hook;     // none: as it comes
        bool endedByTheTest;  // a request to end from the test
        int expected;
    };
    std::vector<Case> cases;
    for (int status : {0, 1, 101, 127, 134}) {
        for (const char* when : {"", "reaped"}) {
            cases.push_back({"ends at once with " + std::to_string(status) + (*when ? ", collected before a look" : ""),
                {{"STANDIN_EXIT", std::to_string(status)}}, when, false, status});
        }
    }
    for (int status : {0, 7}) {
        cases.push_back({"ended with " + std::to_string(status) + " on a request to end",
            {{"STANDIN_ON_TERM", std::to_string(status)}}, "", true, status});
        cases.push_back({"ended with " + std::to_string(status) + " on a request that cut the wait short",
            {{"STANDIN_ON_TERM", std::to_string(status)}}, "term-in-wait", false, status});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& file : {mark, fs::path(mark.string() + ".sent"), desktops})
            fs::remove(file);
        auto extra = c.environment;
        extra.push_back({"STANDIN_DESKTOPS", desktops.string()});
        if (!c.hook.empty()) {
            extra.insert(extra.end(),
                {{"BASH_ENV", hook.string()}, {"STANDIN_HOOK", c.hook}, {"STANDIN_HOOK_MARK", mark.string()}});
        }
        Terminal terminal({"/bin/bash", "scripts/start.sh"}, tree_.path(), withStandInDesktop(extra));
        ASSERT_TRUE(terminal.started());
        if (c.endedByTheTest) {
            ASSERT_TRUE(waitFor([&] { return fs::exists(desktops) && fs::file_size(desktops) > 0; }, 30s))
                << terminal.read();
            ASSERT_EQ(::kill(terminal.pid(), SIGTERM), 0);
        }
        auto status = terminal.waitExit(60s);
        ASSERT_TRUE(status) << terminal.read();
        EXPECT_EQ(*status, c.expected) << terminal.read();
        if (!c.hook.empty()) {
            EXPECT_TRUE(fs::exists(mark)) << "the hook never acted: the script no longer waits as it did";
        }
        std::string shown = terminal.read();
        std::erase(shown, '\r');
        if (c.expected == 101) {
            EXPECT_TRUE(shown.ends_with("\nUnable to start Mirel: the stand-in was told to fail.\n")) << shown;
        } else {
            EXPECT_EQ(shown.find("Unable to start Mirel"), std::string::npos) << shown;
        }
    }
}

// Many starts at once, for two users of one installation: each user gets
// exactly one Mirel; a start that finds it running, at once or after it
// waited behind another start, says so without installing or building; and
// the tree is built by one start at a time. The stand-in desktops take
// their lock only once every start has built or waits, so that without
// the locks every start would have built.
TEST_F(StartScript, ManyStartsAtOnceStartOneMirelPerUserAndBuildOneAtATime)
{
    namespace fs = std::filesystem;
    TempDir other;
    const fs::path go = tree_ / "go";
    auto homeEnvironment = [&](const fs::path& home) {
        return std::vector<std::pair<std::string, std::string>>{{"HOME", home.string()},
            {"XDG_DATA_HOME", (home / "data").string()}, {"XDG_CACHE_HOME", (home / "cache").string()},
            {"XDG_CONFIG_HOME", (home / "config").string()}, {"XDG_STATE_HOME", (home / "state").string()},
            {"STANDIN_GO", go.string()}, {"STANDIN_DESKTOPS", (home / "desktops").string()}};
    };
    const std::vector<fs::path> homes = {home_.path(), other.path()};
    constexpr int kStartsPerUser = 8;
    std::vector<std::unique_ptr<Terminal>> terminals;
    std::vector<std::size_t> userOf; // of each start
    for (int n = 0; n < kStartsPerUser; ++n) {
        for (std::size_t user = 0; user < homes.size(); ++user) {
            terminals.push_back(std::make_unique<Terminal>(std::vector<std::string>{"/bin/bash", "scripts/start.sh"},
                tree_.path(), withStandInDesktop(homeEnvironment(homes[user]))));
            userOf.push_back(user);
            ASSERT_TRUE(terminals.back()->started());
        }
    }
    // Each start has built, waits behind another start, or has ended.
    const std::regex builtOrWaits("ninja: no work to do\\.|Another start of Mirel is under way: waiting for it\\.");
    for (auto& terminal : terminals) {
        ASSERT_TRUE(waitFor(
            [&] { return std::regex_search(terminal->read(), builtOrWaits) || terminal->ended(); }, 60s))
            << terminal->read();
    }
    std::ofstream(go).close();

    // One desktop per user runs, started by the start that built; every
    // other start ends, saying that Mirel runs, without a build of its own.
    std::vector<pid_t> runningStart(homes.size(), -1);
    for (std::size_t user = 0; user < homes.size(); ++user) {
        SCOPED_TRACE("user " + std::to_string(user));
        const fs::path list = homes[user] / "desktops";
        ASSERT_TRUE(waitFor([&] { return fs::exists(list) && readFile(list).ends_with("\n"); }, 60s));
        std::string desktops = readFile(list);
        EXPECT_EQ(std::count(desktops.begin(), desktops.end(), '\n'), 1) << desktops;
        std::ifstream stat("/proc/" + std::to_string(std::stoi(desktops)) + "/stat");
        std::string pid, name, state;
        stat >> pid >> name >> state >> runningStart[user];
    }
    for (std::size_t n = 0; n < terminals.size(); ++n) {
        SCOPED_TRACE("start " + std::to_string(n) + " of user " + std::to_string(userOf[n]));
        if (terminals[n]->pid() == runningStart[userOf[n]]) {
            EXPECT_FALSE(terminals[n]->ended());
            EXPECT_NE(terminals[n]->read().find("ninja: no work to do."), std::string::npos) << terminals[n]->read();
            continue;
        }
        auto status = terminals[n]->waitExit(60s);
        std::string shown = terminals[n]->read();
        std::erase(shown, '\r');
        ASSERT_TRUE(status) << shown;
        EXPECT_EQ(*status, 0) << shown;
        EXPECT_NE(shown.find("Mirel is already running.\n"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("ninja"), std::string::npos) << "it built:\n" << shown;
        EXPECT_EQ(shown.find("Unable to start"), std::string::npos) << shown;
    }
    std::string builds = readFile(tree_ / "builds");
    EXPECT_EQ(std::count(builds.begin(), builds.end(), '\n'), long(homes.size())) << "one build per user";
    EXPECT_FALSE(fs::exists(tree_ / "two-builds-at-once"));
}

// A start that waited behind one whose desktop failed goes on and starts
// Mirel itself; the failed one ends with its reason.
TEST_F(StartScript, AStartBehindOneThatFailedGoesOn)
{
    namespace fs = std::filesystem;
    const fs::path go = tree_ / "go";
    auto environment = withStandInDesktop({{"STANDIN_GO", go.string()},
        {"STANDIN_FAIL_FIRST", (tree_ / "failed-once").string()}, {"STANDIN_DESKTOPS", (home_ / "desktops").string()}});
    Terminal first({"/bin/bash", "scripts/start.sh"}, tree_.path(), environment);
    ASSERT_TRUE(first.await(std::regex("ninja: no work to do\\."), 60s)) << first.read();
    Terminal second({"/bin/bash", "scripts/start.sh"}, tree_.path(), environment);
    ASSERT_TRUE(second.await(std::regex("Another start of Mirel is under way: waiting for it\\."), 60s))
        << second.read();
    std::ofstream(go).close();

    auto failed = first.waitExit(60s);
    ASSERT_TRUE(failed) << first.read();
    EXPECT_EQ(*failed, 101);
    std::string shown = first.read();
    std::erase(shown, '\r');
    EXPECT_TRUE(shown.ends_with("\nUnable to start Mirel: the first start fails.\n")) << shown;
    ASSERT_TRUE(waitFor([&] { return fs::exists(home_ / "desktops"); }, 60s)) << second.read();
    EXPECT_FALSE(second.waitExit(1s)) << second.read();
    EXPECT_NE(second.read().find("ninja: no work to do."), std::string::npos) << second.read();
}

// A build in the tree (a start of another user's, or one by hand) holds its
// build folder: a start waits for it, saying so, before it installs or
// builds; build.sh, handed the lock by start.sh, keeps it rather than wait
// for its caller; and build.sh by hand waits too. The real build.sh, on a
// project with nothing to build.
TEST_F(StartScript, OneBuildAtATimeInATree)
{
    namespace fs = std::filesystem;
    realBuildIn(tree_.path());
    const fs::path folder = tree_ / "build-release";
    fs::create_directories(folder);
    const std::string waiting = "Another build of Mirel is at work in " + folder.string() + ": waiting for it to finish.";
    auto holdTheFolder = [&] {
        auto holder = std::make_unique<testing::ChildHarness>(testing::ChildHarness::Options{
            .executable = "/usr/bin/flock", .arguments = {"--close", folder.string(), "-c", "echo held; exec cat"}});
        EXPECT_EQ(holder->readLine(10s), "held");
        return holder;
    };

    struct Case {
        const char* name;
        std::vector<std::string> command;
    };
    const std::vector<Case> cases = {
        {"a start", {"/bin/bash", "scripts/start.sh"}},
        {"a build by hand", {"/bin/bash", "scripts/build.sh", "--release"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(tree_ / "installed");
        fs::remove(folder / "CMakeCache.txt");
        auto holder = holdTheFolder();
        Terminal terminal(c.command, tree_.path(), withStandInDesktop({{"STANDIN_EXIT", "0"}}));
        ASSERT_TRUE(waitFor([&] { return terminal.read().find(waiting) != std::string::npos; }, 60s))
            << terminal.read();
        EXPECT_FALSE(fs::exists(tree_ / "installed"));
        EXPECT_FALSE(fs::exists(folder / "CMakeCache.txt"));
        holder->kill(SIGKILL);
        holder->waitExit();
        auto status = terminal.waitExit(120s);
        ASSERT_TRUE(status) << terminal.read();
        EXPECT_EQ(*status, 0) << terminal.read();
        EXPECT_TRUE(fs::exists(folder / "CMakeCache.txt")) << terminal.read();
    }
}

// Each start installs Mirel's launcher for the installation it built: its
// desktop entry names that installation, the icon the build drew is where
// desktops look, and the launcher, launched as GNOME launches one, starts
// Mirel with the same start.sh.
TEST_F(StartScript, InstallsTheLauncherOfTheInstallationItBuilt)
{
    namespace fs = std::filesystem;
    const fs::path icons = testing::buildDirectory() / "bundle/resources/icons";
    ASSERT_TRUE(fs::is_directory(icons)) << "the build drew no icons";
    fs::create_directories(tree_ / "build-release/bundle/resources");
    fs::copy(icons, tree_ / "build-release/bundle/resources/icons", fs::copy_options::recursive);
    auto environment = withStandInDesktop({{"STANDIN_EXIT", "0"}});
    Terminal terminal({"/bin/bash", "scripts/start.sh"}, tree_.path(), environment);
    auto status = terminal.waitExit(60s);
    ASSERT_TRUE(status) << terminal.read();
    EXPECT_EQ(*status, 0) << terminal.read();

    const fs::path launcher = home_ / "data/applications/com.mirel.Mirel.desktop";
    EXPECT_NE(terminal.read().find("Mirel’s launcher: " + launcher.string()), std::string::npos) << terminal.read();
    const std::string entry = readFile(launcher);
    const std::string top = fs::canonical(tree_.path()).string();
    EXPECT_NE(entry.find("\nX-Mirel-Installation=" + top + "/build-release/bundle\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nExec=\"" + top + "/build-release/bundle/mirel-desktop\"\n"), std::string::npos) << entry;
    EXPECT_EQ(readFile(home_ / "data/icons/hicolor/48x48/apps/com.mirel.Mirel.png"),
        readFile(icons / "hicolor/48x48/apps/com.mirel.Mirel.png"));

    // Launched, it runs the installation's program itself, and builds
    // nothing.
    environment.push_back({"STANDIN_RAN", (home_ / "ran").string()});
    testing::ChildHarness gio({.executable = "/usr/bin/gio", .arguments = {"launch", launcher.string()},
        .environment = environment});
    EXPECT_TRUE(waitFor([&] { return readFile(home_ / "ran") == top + "/build-release/bundle/mirel-desktop\n"; }, 60s))
        << "the launcher started nothing: " << readFile(home_ / "ran");
    EXPECT_EQ(readFile(tree_ / "builds"), "\n");
}

// A display that cannot be reached, or that takes the connection and never
// answers, ends the start quickly as a start-up failure: status 101 and the
// desktop's sentence naming the display on the terminal. (Qt's X platform
// once ended the desktop with an abort, its reason only in the log, and
// waits for good on a display that never answers.) The test build's desktop
// stands where start.sh looks for it.
TEST_F(StartScript, ADisplayThatDoesNotAnswerIsNamedOnTheTerminal)
{
    namespace fs = std::filesystem;
    fs::create_directories(tree_ / "build-release/bundle");
    fs::create_symlink(testing::buildDirectory() / "bundle/mirel-desktop", tree_ / "build-release/bundle/mirel-desktop");
    testing::SilentDisplay silent;
    ASSERT_FALSE(silent.display().empty());
    const std::string advice = " Start Mirel where DISPLAY names a running X server (a terminal of your desktop "
                               "session), or unset DISPLAY and start it with bash scripts/start.sh, which gives it a "
                               "virtual display of its own.";
    struct Case {
        const char* name;
        std::string display;
        std::string reason;
        // QT_QPA_PLATFORM: asked for Wayland, the desktop still looks for
        // the X display (and says in the log that it does).
        std::string platform = "";
    };
    const std::vector<Case> cases = {
        {"nothing there", ":64999", "could not be reached."},
        {"a server that never answers", silent.display(), "did not answer within 5 seconds."},
        {"nothing there, Wayland asked for", ":64999", "could not be reached.", "wayland"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto environment = environment_;
        environment.insert(environment.end(), {{"DISPLAY", c.display}, {"QT_QPA_PLATFORM", c.platform}});
        Terminal terminal({"/bin/bash", "scripts/start.sh"}, tree_.path(), environment);
        ASSERT_TRUE(terminal.started());
        auto status = terminal.waitExit(60s);
        ASSERT_TRUE(status) << terminal.read();
        EXPECT_EQ(*status, 101) << terminal.read();
        std::string shown = terminal.read();
        std::erase(shown, '\r');
        EXPECT_TRUE(shown.ends_with(
            "\nUnable to start Mirel: the X display " + c.display + " (DISPLAY) " + c.reason + advice + "\n"))
            << shown;
    }
}

// Mirel's windows need X11: asked for Wayland by QT_QPA_PLATFORM (which a
// session may set for every Qt program), the programs run on the X display
// all the same, and the terminal says so, once, in the desktop's own
// words; so it does when a Wayland session has no X display, where they run
// on Wayland. (Asked for Wayland, the widget once ran there as an ordinary
// window in the middle of the screen, and the terminal said nothing.) The
// test build's desktop stands where start.sh looks for it; the display it
// is given answers nothing, so each start ends soon after it spoke.
TEST_F(StartScript, WhereMirelCannotRunOnWaylandItselfTheTerminalSaysSo)
{
    namespace fs = std::filesystem;
    fs::create_directories(tree_ / "build-release/bundle");
    fs::create_symlink(
        testing::buildDirectory() / "bundle/mirel-desktop", tree_ / "build-release/bundle/mirel-desktop");
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> environment;
        const char* said; // none: neither sentence
    };
    const std::vector<Case> cases = {
        {"Wayland asked for", {{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", "wayland-77"}},
            kWaylandPlatformSentence},
        {"Wayland asked for first in a list", {{"QT_QPA_PLATFORM", "wayland-egl;xcb"}}, kWaylandPlatformSentence},
        {"no X display in a Wayland session", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", "wayland-77"}},
            kNoXwaylandSentence},
        {"X asked for", {{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "wayland-77"}}, nullptr},
        {"a Wayland session with Xwayland", {{"WAYLAND_DISPLAY", "wayland-77"}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto environment = environment_;
        environment.push_back({"DISPLAY", ":64999"});
        for (const auto& [name, value] : c.environment) {
            std::erase_if(environment, [&](const auto& setting) { return setting.first == name; });
            environment.push_back({name, value});
        }
        Terminal terminal({"/bin/bash", "scripts/start.sh"}, tree_.path(), environment);
        ASSERT_TRUE(terminal.started());
        auto status = terminal.waitExit(120s);
        ASSERT_TRUE(status) << terminal.read();
        std::vector<std::string> lines = shownLines(terminal.read());
        for (const char* sentence : {kWaylandPlatformSentence, kNoXwaylandSentence}) {
            const auto shown = std::count(lines.begin(), lines.end(), sentence);
            EXPECT_EQ(shown, sentence == c.said ? 1 : 0) << sentence << "\n" << terminal.read();
        }
    }
}

// build.sh configures a build folder again only when its options changed
// (the build itself configures again when a CMake file changed): a
// configure step at every start took as long as the rest of the start. The
// real build.sh, on a project that counts its configure steps.
TEST_F(StartScript, TheBuildConfiguresAgainOnlyWhenItsOptionsChange)
{
    namespace fs = std::filesystem;
    fs::remove(tree_ / "scripts/build.sh");
    fs::copy_file(testing::sourceDirectory() / "scripts/build.sh", tree_ / "scripts/build.sh");
    auto project = [&](const std::string& more) {
        std::ofstream(tree_ / "CMakeLists.txt") << "cmake_minimum_required(VERSION 3.16)\nproject(nothing NONE)\n"
                                                   "file(APPEND ${CMAKE_BINARY_DIR}/configured \"x\\n\")\n"
                                                << more;
    };
    project("");
    auto configured = [&] {
        std::string steps = readFile(tree_ / "build-release/configured");
        return std::count(steps.begin(), steps.end(), '\n');
    };
    struct Step {
        const char* name;
        std::vector<std::string> arguments;
        std::function<void()> change;
        long configured; // steps so far
    };
    const std::vector<Step> steps = {
        {"the first build", {"--release"}, [] {}, 1},
        {"a build again", {"--release"}, [] {}, 1},
        {"an option more", {"--release", "-DSOMETHING=1"}, [] {}, 2},
        {"the options as before", {"--release"}, [] {}, 3},
        {"a changed CMake file", {"--release"}, [&] { project("# changed\n"); }, 4},
        {"a cache removed", {"--release"}, [&] { fs::remove(tree_ / "build-release/CMakeCache.txt"); }, 5},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        std::vector<std::string> command = {"/bin/bash", "scripts/build.sh"};
        command.insert(command.end(), step.arguments.begin(), step.arguments.end());
        Terminal terminal(command, tree_.path(), environment_);
        auto status = terminal.waitExit(120s);
        ASSERT_TRUE(status) << terminal.read();
        EXPECT_EQ(*status, 0) << terminal.read();
        EXPECT_EQ(configured(), step.configured) << terminal.read();
    }
}

} // namespace
} // namespace mirel

// scripts/start.sh as a user runs it, in a terminal of its own (a pseudo
// terminal, so that Control+C is the terminal's): a copy of the script in a
// tree whose release installation holds the test build's programs and the
// fake llama-server, its dependency and build steps standing in for the
// real ones with what they print when nothing is left to do. Mirel starts
// on a virtual display of its own, answers a typed question, and ends on
// Control+C; the terminal shows a few lines, the log file the rest. A
// second start while Mirel runs says only that it runs, and where.

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/e2e/desk_programs.h"
#include "tests/e2e/omni_installation.h"
#include "tests/support/child_harness.h"
#include "tests/support/x11_desk.h"

namespace mirel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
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
    // The exit status once the program has ended, within `limit`.
    std::optional<int> waitExit(std::chrono::milliseconds limit)
    {
        waitFor(
            [&] {
                read();
                int status = 0;
                if (::waitpid(pid_, &status, WNOHANG) == pid_)
                    status_ = status;
                return status_.has_value();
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

class StartScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The script and its help beside stand-ins for the steps that
        // install and build: they print what the real ones print when
        // everything is in place, and leave a mark that they ran.
        std::filesystem::create_directories(tree_ / "scripts");
        for (const char* script : {"start.sh", "virtual-display-help.sh"})
            std::filesystem::copy_file(testing::sourceDirectory() / "scripts" / script, tree_ / "scripts" / script);
        writeScript(tree_ / "scripts/install-deps.sh", "touch \"$(dirname \"$0\")/../installed\"\n");
        writeScript(tree_ / "scripts/build.sh",
            "[ \"$1\" = --release ] || exit 2\ntouch \"$(dirname \"$0\")/../built\"\necho 'ninja: no work to do.'\n");
        environment_ = {{"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
            {"HOME", home_.path().string()}, {"XDG_DATA_HOME", (home_ / "data").string()},
            {"XDG_CACHE_HOME", (home_ / "cache").string()}, {"XDG_CONFIG_HOME", (home_ / "config").string()},
            {"XDG_STATE_HOME", (home_ / "state").string()}, {"TERM", "xterm"},
            // Without a session bus the engine's libraries would launch one
            // that outlives the test.
            {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}};
    }

    std::filesystem::path lockFile() const { return home_ / "data/com.mirel.desktop/instance.lock"; }
    std::filesystem::path logFile() const { return home_ / "state/com.mirel.desktop/mirel.log"; }

    TempDir tree_;
    TempDir home_;
    std::vector<std::pair<std::string, std::string>> environment_;
};

TEST_F(StartScript, AQuietTerminalAndTheWholeLogInTheStateFolder)
{
    TempDir resources;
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
    ASSERT_TRUE(desk->openPanelByDoubleTap(20s)) << "the widget did not open";
    std::this_thread::sleep_for(200ms);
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
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> holderEnvironment;
        std::string expected;
    } cases[] = {
        {"its display known", {{"DISPLAY", ":77"}}, "Mirel is already running.\nIt runs on the display :77.\n"},
        {"no display to tell", {{"DISPLAY", ""}}, "Mirel is already running.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ChildHarness holder({.executable = "/usr/bin/flock",
            .arguments = {"--close", lockFile().string(), "-c", "echo held; exec cat"},
            .environment = c.holderEnvironment});
        ASSERT_EQ(holder.readLine(10s), "held");

        Terminal terminal({"/bin/bash", "scripts/start.sh"}, tree_.path(), environment_);
        ASSERT_TRUE(terminal.started());
        auto status = terminal.waitExit(30s);
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, 0);
        std::string shown = terminal.read();
        std::erase(shown, '\r');
        EXPECT_EQ(shown, c.expected);
        EXPECT_FALSE(std::filesystem::exists(tree_ / "installed")) << "it installed";
        EXPECT_FALSE(std::filesystem::exists(tree_ / "built")) << "it built";
        holder.kill(SIGKILL);
        holder.waitExit();
    }
}

} // namespace
} // namespace mirel

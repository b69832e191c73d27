#include "tests/support/nested_desktop.h"

#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <sys/stat.h>

#include "common/process/process.h"
#include "tests/support/process_tree.h"
#include "tests/support/wait_for.h"
#include "tests/support/x11_desk.h"

namespace mirel::testing {
namespace {

std::string fileText(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string firstLine(const std::filesystem::path& file)
{
    std::string text = fileText(file);
    return text.substr(0, text.find('\n'));
}

std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// What tells each desktop apart: its name, its compositor's program and
// the desktop its clients are told they run on.
struct DesktopFacts {
    const char* name;
    const char* program;
    const char* desktop;
};

DesktopFacts factsOf(NestedDesktop::Kind kind)
{
    switch (kind) {
    case NestedDesktop::Kind::Kwin:
        return {"KWin", "kwin_wayland", "KDE"};
    case NestedDesktop::Kind::GnomeShell:
        return {"GNOME Shell", "gnome-shell", "GNOME"};
    case NestedDesktop::Kind::Weston:
        return {"Weston", "weston", "Weston"};
    }
    return {"", "", ""};
}

using Environment = std::vector<std::pair<std::string, std::string>>;

// GNOME Shell's `OverviewActive` property, asked (`Get`) or set (`Set`,
// with the value); the first line of the answer, none without one.
std::optional<std::string> callOverviewActive(
    const std::filesystem::path& gdbus, const Environment& environment, const char* method, const char* value = nullptr)
{
    std::vector<std::string> arguments{"call", "--session", "--dest", "org.gnome.Shell", "--object-path",
        "/org/gnome/Shell", "--method", std::string("org.freedesktop.DBus.Properties.") + method, "org.gnome.Shell",
        "OverviewActive"};
    if (value)
        arguments.emplace_back(value);
    ChildHarness call(ChildHarness::Options{.executable = gdbus, .arguments = arguments, .environment = environment});
    return call.readLine(std::chrono::seconds(10));
}

// Whether GNOME Shell shows its overview, none when it does not say.
std::optional<bool> overviewShown(const std::filesystem::path& gdbus, const Environment& environment)
{
    auto line = callOverviewActive(gdbus, environment, "Get");
    if (!line)
        return std::nullopt;
    if (line->find("true") != std::string::npos)
        return true;
    if (line->find("false") != std::string::npos)
        return false;
    return std::nullopt;
}

// GNOME Shell opens its session in the overview once its start is done,
// which on a busy machine can be seconds after its windows first take
// input, and tests would then type into the overview: the session is
// handed over once the overview has shown and gone again.
bool leaveTheStartupOverview(const Environment& environment)
{
    auto gdbus = findExecutable("gdbus");
    if (!gdbus)
        return false;
    auto hidden = [&] { return overviewShown(*gdbus, environment) == false; };
    if (!waitFor([&] { return overviewShown(*gdbus, environment) == true; }, std::chrono::seconds(60)))
        return false;
    return waitFor(
        [&] {
            callOverviewActive(*gdbus, environment, "Set", "<false>");
            if (!waitFor(hidden, std::chrono::seconds(2)))
                return false;
            // Still hidden a moment later: the start is over.
            std::this_thread::sleep_for(std::chrono::seconds(1));
            return hidden();
        },
        std::chrono::seconds(30));
}

// Weston's window on the outer server moves its own pointer by how far the
// outer pointer went, not to where it is, and starts it apart from the
// outer one: tests would click at one place and Weston at another. Both
// stop at the screen's edges, so taken to one corner and then to the other
// (whichever of them is ahead of the other on an axis stops first on one
// of the two) they meet and move as one from then on.
void meetWestonsPointer(const std::string& outerDisplay, NestedDesktop::Size size)
{
    X11Desk outer(outerDisplay, X11Desk::Surface::NoWindow);
    if (!outer.ok())
        return;
    outer.movePointer(size.width - 1, size.height - 1);
    outer.movePointer(0, 0);
}

} // namespace

const char* NestedDesktop::name(Kind kind)
{
    return factsOf(kind).name;
}

std::string NestedDesktop::missing(Kind kind)
{
    std::vector<const char*> programs{"Xwayland", "dbus-run-session", "dbus-daemon"};
    programs.push_back(factsOf(kind).program);
    std::string names;
    for (const char* program : programs) {
        if (!findExecutable(program))
            names += names.empty() ? program : std::string(", ") + program;
    }
    return names;
}

std::unique_ptr<NestedDesktop> NestedDesktop::start(
    Kind kind, const std::string& outerDisplay, Size size, std::string& failure)
{
    if (std::string absent = missing(kind); !absent.empty()) {
        failure = "not installed: " + absent;
        return nullptr;
    }
    // Now and then, on a busy machine, GNOME Shell hangs as it sets up
    // Xwayland (a process it forks waits on a lock that no thread of the
    // copy will ever free, and GNOME Shell waits on that process): a session
    // whose Xwayland does not answer is replaced by a fresh one.
    constexpr int kAttempts = 3;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        bool xwaylandSilent = false;
        if (auto session = startOnce(kind, outerDisplay, size, failure, xwaylandSilent))
            return session;
        if (!xwaylandSilent)
            break;
    }
    return nullptr;
}

std::unique_ptr<NestedDesktop> NestedDesktop::startOnce(
    Kind kind, const std::string& outerDisplay, Size size, std::string& failure, bool& xwaylandSilent)
{
    std::unique_ptr<NestedDesktop> session(new NestedDesktop());
    session->kind_ = kind;
    const std::filesystem::path home = session->home_.path();
    // Wayland's sockets live in the runtime folder, which must be private.
    session->runtime_ = home / "runtime";
    std::filesystem::create_directories(session->runtime_);
    ::chmod(session->runtime_.c_str(), 0700);
    const std::filesystem::path log = home / "compositor.log";
    const std::filesystem::path bus = home / "bus";
    const std::string width = std::to_string(size.width);
    const std::string height = std::to_string(size.height);

    std::string script;
    if (kind == Kind::Kwin) {
        // The packaged program carries a file capability that a container
        // cannot grant (exec fails); a plain copy has none and runs.
        const std::filesystem::path kwin = home / "kwin_wayland";
        std::error_code error;
        std::filesystem::copy_file(*findExecutable("kwin_wayland"), kwin, error);
        if (error) {
            failure = "kwin_wayland could not be copied: " + error.message();
            return nullptr;
        }
        // KWin starts one program of the session, which learns Xwayland's
        // display and the session bus from its environment.
        const std::filesystem::path client = home / "client.sh";
        std::ofstream(client) << "#!/bin/sh\necho \"$DISPLAY\" > " << quoted((home / "xdisplay").string())
                              << "\necho \"$DBUS_SESSION_BUS_ADDRESS\" > " << quoted(bus.string())
                              << "\nexec sleep 100000\n";
        ::chmod(client.c_str(), 0700);
        session->waylandDisplay_ = "mirel-kwin";
        // Software compositing (no GL on the outer server); no screen
        // locker, which would blank an idle session after a few minutes.
        script = "KWIN_COMPOSE=Q XDG_CURRENT_DESKTOP=KDE exec dbus-run-session -- " + quoted(kwin.string()) + " --xwayland --x11-display "
            + quoted(outerDisplay) + " --socket " + session->waylandDisplay_ + " --width " + width + " --height "
            + height + " --no-lockscreen " + quoted(client.string());
    } else if (kind == Kind::Weston) {
        // No panel of the shell's own across the top, where the widget
        // opens; Weston names Xwayland's display in its log.
        const std::filesystem::path configuration = home / "weston.ini";
        std::ofstream(configuration) << "[shell]\npanel-position=none\n";
        session->waylandDisplay_ = "mirel-weston";
        script = "exec dbus-run-session -- sh -c 'echo \"$DBUS_SESSION_BUS_ADDRESS\" > \"" + bus.string()
            + "\"; exec weston --backend=x11-backend.so --xwayland --socket=" + session->waylandDisplay_
            + " --width=" + width + " --height=" + height + " --idle-time=0 --config=\"" + configuration.string()
            + "\"'";
    } else {
        // GNOME Shell asks the system bus for the login manager, and stops
        // without one to ask: a private bus stands in for the system's.
        // Started so, by root and without a display manager, it warns in
        // banners at the top of the screen a few seconds in; a banner under
        // the pointer, which rests on the widget's field after a click,
        // takes the keyboard. Users' sessions have no such warnings: this
        // one shows no banners. Its unsafe mode answers a test's questions
        // about what the shell shows (`evaluateInShell`).
        const std::string systemBus = "unix:path=" + (session->runtime_ / "system_bus").string();
        script = "dbus-daemon --session --fork --address=" + quoted(systemBus)
            + " || exit 1\n"
              "export DBUS_SYSTEM_BUS_ADDRESS="
            + quoted(systemBus) + " MUTTER_DEBUG_DUMMY_MODE_SPECS=" + width + "x" + height
            + " RUNNING_UNDER_GDM=1 XDG_CURRENT_DESKTOP=GNOME\n"
              "exec dbus-run-session -- sh -c 'echo \"$DBUS_SESSION_BUS_ADDRESS\" > \""
            + bus.string()
            + "\"; gsettings set org.gnome.desktop.notifications show-banners false; exec gnome-shell --nested "
              "--wayland --unsafe-mode'";
    }
    session->starter_ = std::make_unique<ChildHarness>(ChildHarness::Options{
        .executable = "/bin/sh",
        .arguments = {"-c", "exec >" + quoted(log.string()) + " 2>&1\n" + script},
        .environment = {{"DISPLAY", outerDisplay}, {"WAYLAND_DISPLAY", ""}, {"HOME", home.string()},
            {"XDG_RUNTIME_DIR", session->runtime_.string()}, {"XDG_CONFIG_HOME", (home / "config").string()},
            {"XDG_DATA_HOME", (home / "data").string()}, {"XDG_CACHE_HOME", (home / "cache").string()},
            {"QT_QPA_PLATFORM", ""}, {"XDG_SESSION_TYPE", ""}, {"XDG_CURRENT_DESKTOP", ""}},
    });
    if (!session->starter_->started()) {
        failure = session->starter_->startError();
        return nullptr;
    }
    // Each says in its own way where its clients find it.
    bool up = waitFor(
        [&] {
            if (kind == Kind::Kwin) {
                session->xwaylandDisplay_ = firstLine(home / "xdisplay");
            } else if (kind == Kind::Weston) {
                static const std::regex listening("xserver listening on display (:[0-9]+)");
                std::string text = fileText(log);
                std::smatch found;
                if (std::regex_search(text, found, listening))
                    session->xwaylandDisplay_ = found[1];
            } else {
                static const std::regex x11("Using public X11 display (:[0-9]+)");
                static const std::regex wayland("Using Wayland display name '([^']+)'");
                std::string text = fileText(log);
                std::smatch found;
                if (std::regex_search(text, found, x11))
                    session->xwaylandDisplay_ = found[1];
                if (std::regex_search(text, found, wayland))
                    session->waylandDisplay_ = found[1];
                for (const auto& entry : std::filesystem::directory_iterator(session->runtime_)) {
                    if (entry.path().filename().string().rfind(".mutter-Xwaylandauth.", 0) == 0)
                        session->xauthority_ = entry.path().string();
                }
                if (session->xauthority_.empty())
                    session->xwaylandDisplay_.clear();
            }
            session->sessionBus_ = firstLine(bus);
            return !session->xwaylandDisplay_.empty() && !session->waylandDisplay_.empty()
                && !session->sessionBus_.empty();
        },
        std::chrono::seconds(60));
    if (!up) {
        failure = std::string(name(kind)) + " did not come up:\n" + session->log();
        return nullptr;
    }
    // Xwayland takes its first client once the compositor has set it up; a
    // client of ours would wait for ever on one that never does, so a
    // program of its own asks first, and is ended when it does not answer.
    // It is asked again only once it has given up by itself: GNOME Shell
    // starts Xwayland for the first client, and a first client ended while
    // Xwayland starts (which takes seconds on a busy machine) leaves its
    // display answering no one.
    auto xprop = findExecutable("xprop");
    if (!xprop) {
        failure = "xprop is not installed";
        return nullptr;
    }
    auto environment = session->clientEnvironment();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    bool answers = false;
    while (std::chrono::steady_clock::now() < deadline) {
        ChildHarness probe({.executable = *xprop, .arguments = {"-root", "_NET_SUPPORTING_WM_CHECK"},
            .environment = environment});
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        auto line = probe.readLine(left);
        answers = line && line->find("window id") != std::string::npos;
        if (answers || (!line && !probe.waitExit(std::chrono::milliseconds(0))))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (!answers) {
        failure = std::string(name(kind)) + "'s Xwayland did not answer:\n" + session->log();
        xwaylandSilent = true;
        return nullptr;
    }
    if (kind == Kind::Weston)
        meetWestonsPointer(outerDisplay, size);
    if (kind == Kind::GnomeShell && !leaveTheStartupOverview(environment)) {
        failure = "GNOME Shell did not leave the overview it starts in:\n" + session->log();
        return nullptr;
    }
    return session;
}

NestedDesktop::~NestedDesktop()
{
    // Everything the session started, the compositor, its Xwayland, its
    // buses and their services, carries the session's runtime folder.
    if (runtime_.empty())
        return;
    for (pid_t pid : processesWithEnvironment("XDG_RUNTIME_DIR=" + runtime_.string()))
        ::kill(pid, SIGKILL);
    if (starter_)
        starter_->waitExit(std::chrono::seconds(5));
}

std::vector<std::pair<std::string, std::string>> NestedDesktop::clientEnvironment() const
{
    std::vector<std::pair<std::string, std::string>> environment{{"DISPLAY", xwaylandDisplay_},
        {"WAYLAND_DISPLAY", waylandDisplay_}, {"XDG_RUNTIME_DIR", runtime_.string()},
        {"DBUS_SESSION_BUS_ADDRESS", sessionBus_}, {"XDG_SESSION_TYPE", "wayland"},
        {"XDG_CURRENT_DESKTOP", factsOf(kind_).desktop}};
    if (!xauthority_.empty())
        environment.emplace_back("XAUTHORITY", xauthority_);
    return environment;
}

std::string NestedDesktop::log() const
{
    return fileText(home_.path() / "compositor.log");
}

std::optional<std::string> NestedDesktop::evaluateInShell(const std::string& script) const
{
    auto gdbus = findExecutable("gdbus");
    if (kind_ != Kind::GnomeShell || !gdbus)
        return std::nullopt;
    ChildHarness call(ChildHarness::Options{.executable = *gdbus,
        .arguments = {"call", "--session", "--dest", "org.gnome.Shell", "--object-path", "/org/gnome/Shell", "--method",
            "org.gnome.Shell.Eval", script},
        .environment = clientEnvironment()});
    // "(true, '<value as JSON>')"
    auto line = call.readLine(std::chrono::seconds(10));
    const std::string succeeded = "(true, ";
    if (!line || line->rfind(succeeded, 0) != 0)
        return std::nullopt;
    return line->substr(succeeded.size(), line->size() - succeeded.size() - 1);
}

} // namespace mirel::testing

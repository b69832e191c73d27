/*
 * Starts Weston with Xwayland, nested in an outer X server, inside a private runtime folder that
 * the session owns. It learns Xwayland's display from Weston's log. start checks that both
 * programs are found, writes a shell configuration, launches Weston through ChildHarness and then
 * polls the log for up to 30 seconds. Each failure fills `failure` and returns null, dropping the
 * session with its folder and child.
 */
#include "tests/support/weston.h"

#include <fstream>
#include <regex>
#include <sstream>

#include <sys/stat.h>

#include "common/process/process.h"
#include "tests/support/x11_desk.h"

namespace mirel::testing {

std::string WestonSession::missing()
{
    std::string names;
    for (const char* program : {"weston", "Xwayland"}) {
        // Names are joined with commas: "weston, Xwayland" when both are missing.
        if (!findExecutable(program))
            names += names.empty() ? program : std::string(", ") + program;
    }
    return names;
}

std::string WestonSession::log() const
{
    std::ifstream file(logFile());
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::unique_ptr<WestonSession> WestonSession::start(const std::string& outerDisplay, Size size, std::string& failure)
{
    auto weston = findExecutable("weston");
    // missing() also covers Xwayland, while weston's own path is needed for the launch below.
    if (!weston || !missing().empty()) {
        failure = "not installed: " + missing();
        return nullptr;
    }
    std::unique_ptr<WestonSession> session(new WestonSession());
    // Wayland's sockets live in the runtime folder, which must be private.
    ::chmod(session->runtime_.path().c_str(), 0700);
    // No panel of the shell's own across the top, where the widget opens.
    std::filesystem::path configuration = session->runtime_.path() / "weston.ini";
    std::ofstream(configuration) << "[shell]\npanel-position=none\n";
    // DISPLAY points the X11 back end at the outer server, WAYLAND_DISPLAY is set empty, and
    // clients find the socket named by waylandDisplay_ in the runtime folder.
    session->weston_ = std::make_unique<ChildHarness>(ChildHarness::Options{
        .executable = *weston,
        .arguments = {"--backend=x11-backend.so", "--xwayland", "--socket=" + session->waylandDisplay_,
            "--width=" + std::to_string(size.width), "--height=" + std::to_string(size.height), "--idle-time=0",
            "--log=" + session->logFile().string(), "--config=" + configuration.string()},
        .environment = {{"DISPLAY", outerDisplay}, {"XDG_RUNTIME_DIR", session->runtime_.path().string()},
            {"WAYLAND_DISPLAY", ""}},
    });
    if (!session->weston_->started()) {
        failure = session->weston_->startError();
        return nullptr;
    }
    // Weston chooses Xwayland's display number itself and says which.
    static const std::regex listening("xserver listening on display (:[0-9]+)");
    std::smatch found;
    std::string log;
    // The whole log is reread on each poll, so on timeout the failure carries the last text read.
    bool up = waitFor(
        [&] {
            log = session->log();
            return std::regex_search(log, found, listening);
        },
        std::chrono::seconds(30));
    if (!up) {
        failure = "Weston did not offer Xwayland:\n" + log;
        return nullptr;
    }
    // found[1] is the ":N" group, e.g. ":1" from "xserver listening on display :1".
    session->xwaylandDisplay_ = found[1];
    return session;
}

} // namespace mirel::testing

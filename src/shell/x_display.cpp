#include "src/shell/x_display.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include "common/process/file_descriptor.h"
#include "native/screencapture/DisplayCheck.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::shell {

std::optional<std::string> x_display_in_use(
    const std::function<const char*(const char*)>& variable, bool offscreenWithoutDisplay)
{
    auto value = [&variable](const char* name) -> std::string_view {
        const char* found = variable(name);
        return found ? std::string_view(found) : std::string_view();
    };
    std::string display(value("DISPLAY"));
    std::string_view platform = value("QT_QPA_PLATFORM");
    if (!platform.empty()) {
        // "xcb", or "xcb:" with its options. Qt goes on to the next of a
        // list of platforms ("xcb;offscreen") when one fails: nothing to
        // say before it then.
        if (platform.find(';') != std::string_view::npos || platform.substr(0, platform.find(':')) != "xcb")
            return std::nullopt;
        return display;
    }
    // Qt's own choice: Wayland in a Wayland session (one with Xwayland has
    // xcb named by now), X elsewhere.
    if (!value("WAYLAND_DISPLAY").empty() || value("XDG_SESSION_TYPE") == "wayland")
        return std::nullopt;
    if (display.empty() && offscreenWithoutDisplay)
        return std::nullopt;
    return display;
}

tl::expected<void, std::string> check_x_display_answers(const std::string& name, std::chrono::milliseconds limit)
{
    if (name.empty())
        return tl::make_unexpected(sentences::no_x_display_named());
    int result[2];
    if (::pipe2(result, O_CLOEXEC) != 0)
        return tl::make_unexpected(std::string(std::strerror(errno)));
    mirel::FileDescriptor resultRead(result[0]);
    mirel::FileDescriptor resultWrite(result[1]);
    pid_t child = ::fork();
    if (child < 0)
        return tl::make_unexpected(std::string(std::strerror(errno)));
    if (child == 0) {
        bool reachable = mirel::screencapture::displayReachable(
            [&name] {
                xcb_connection_t* connection = xcb_connect(name.c_str(), nullptr);
                bool opened = !xcb_connection_has_error(connection);
                xcb_disconnect(connection);
                return opened;
            },
            [] { std::this_thread::sleep_for(mirel::screencapture::kDisplayRetryPause); });
        char answer = reachable ? 'y' : 'n';
        ssize_t written;
        do {
            written = ::write(resultWrite.get(), &answer, 1);
        } while (written < 0 && errno == EINTR);
        ::_exit(0);
    }
    ::close(resultWrite.release());
    std::optional<bool> reachable;
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd watched{resultRead.get(), POLLIN, 0};
        int ready = ::poll(&watched, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready > 0) {
            char answer = 0;
            ssize_t got;
            do {
                got = ::read(resultRead.get(), &answer, 1);
            } while (got < 0 && errno == EINTR);
            // A child that ended without a word (a crash in the X library)
            // could not reach the display.
            reachable = got == 1 && answer == 'y';
        }
        break;
    }
    // A child still waiting for the server is ended; either way it is
    // reaped here, so nothing of the check outlives it.
    if (!reachable)
        ::kill(child, SIGKILL);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (!reachable) {
        return tl::make_unexpected(sentences::x_display_silent(
            name, std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
    }
    if (!*reachable)
        return tl::make_unexpected(sentences::x_display_unreachable(name));
    return {};
}

} // namespace mirel_desktop_lib::shell

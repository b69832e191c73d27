#include "src/shell/x_display.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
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

namespace {

// Runs `question` in a child process of its own and gives its one-byte
// answer, or none when the child gave none within `limit`: a server that
// takes the connection but never answers leaves the X library in a read that
// nothing in a thread could interrupt, while a child is ended at the limit
// and reaped before the answer is given. A child that ends without a word (a
// crash in the X library) answers 'n'.
[[nodiscard]] tl::expected<std::optional<char>, std::string> ask_in_child(
    const std::function<char()>& question, std::chrono::milliseconds limit)
{
    int result[2];
    if (::pipe2(result, O_CLOEXEC) != 0)
        return tl::make_unexpected(std::string(std::strerror(errno)));
    mirel::FileDescriptor resultRead(result[0]);
    mirel::FileDescriptor resultWrite(result[1]);
    pid_t child = ::fork();
    if (child < 0)
        return tl::make_unexpected(std::string(std::strerror(errno)));
    if (child == 0) {
        char answer = question();
        ssize_t written;
        do {
            written = ::write(resultWrite.get(), &answer, 1);
        } while (written < 0 && errno == EINTR);
        ::_exit(0);
    }
    ::close(resultWrite.release());
    std::optional<char> answer;
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd watched{resultRead.get(), POLLIN, 0};
        int ready = ::poll(&watched, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready > 0) {
            char said = 0;
            ssize_t got;
            do {
                got = ::read(resultRead.get(), &said, 1);
            } while (got < 0 && errno == EINTR);
            answer = got == 1 ? said : 'n';
        }
        break;
    }
    // A child still waiting for the server is ended; either way it is
    // reaped here, so nothing of the question outlives it.
    if (!answer)
        ::kill(child, SIGKILL);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return answer;
}

} // namespace

tl::expected<void, std::string> check_x_display_answers(const std::string& name, std::chrono::milliseconds limit)
{
    if (name.empty())
        return tl::make_unexpected(sentences::no_x_display_named());
    auto answer = ask_in_child(
        [&name] {
            bool reachable = mirel::screencapture::displayReachable(
                [&name] {
                    xcb_connection_t* connection = xcb_connect(name.c_str(), nullptr);
                    bool opened = !xcb_connection_has_error(connection);
                    xcb_disconnect(connection);
                    return opened;
                },
                [] { std::this_thread::sleep_for(mirel::screencapture::kDisplayRetryPause); });
            return reachable ? 'y' : 'n';
        },
        limit);
    if (!answer)
        return tl::make_unexpected(answer.error());
    if (!*answer) {
        return tl::make_unexpected(sentences::x_display_silent(
            name, std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
    }
    if (**answer != 'y')
        return tl::make_unexpected(sentences::x_display_unreachable(name));
    return {};
}

std::optional<bool> x_selection_owned(
    const std::string& display, const std::string& selection, std::chrono::milliseconds limit)
{
    auto answer = ask_in_child(
        [&display, &selection] {
            xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
            char owned = '?';
            if (!xcb_connection_has_error(connection)) {
                // An atom no client ever named has no owner.
                auto* atom = xcb_intern_atom_reply(connection,
                    xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(selection.size()), selection.data()),
                    nullptr);
                owned = 'n';
                if (atom && atom->atom != XCB_ATOM_NONE) {
                    auto* owner = xcb_get_selection_owner_reply(
                        connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
                    owned = !owner ? '?' : owner->owner != XCB_WINDOW_NONE ? 'y' : 'n';
                    std::free(owner);
                }
                std::free(atom);
            }
            xcb_disconnect(connection);
            return owned;
        },
        limit);
    if (!answer || !*answer || **answer == '?')
        return std::nullopt;
    return **answer == 'y';
}

} // namespace mirel_desktop_lib::shell

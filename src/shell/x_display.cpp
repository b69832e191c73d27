#include "src/shell/x_display.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include <xcb/xcb.h>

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
    struct Answer {
        std::mutex mutex;
        std::condition_variable given;
        std::optional<bool> reachable;
    };
    auto answer = std::make_shared<Answer>();
    std::thread([answer, name] {
        bool reachable = mirel::screencapture::displayReachable(
            [&name] {
                xcb_connection_t* connection = xcb_connect(name.c_str(), nullptr);
                bool opened = !xcb_connection_has_error(connection);
                xcb_disconnect(connection);
                return opened;
            },
            [] { std::this_thread::sleep_for(mirel::screencapture::kDisplayRetryPause); });
        std::lock_guard lock(answer->mutex);
        answer->reachable = reachable;
        answer->given.notify_all();
    }).detach();
    std::unique_lock lock(answer->mutex);
    if (!answer->given.wait_for(lock, limit, [&answer] { return answer->reachable.has_value(); })) {
        return tl::make_unexpected(sentences::x_display_silent(
            name, std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
    }
    if (!*answer->reachable)
        return tl::make_unexpected(sentences::x_display_unreachable(name));
    return {};
}

} // namespace mirel_desktop_lib::shell

#include "native/screencapture/DisplayCheck.h"

#include <cstdlib>
#include <fcntl.h>
#include <thread>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace mirel::screencapture {

bool displayReachable(const std::function<bool()>& tryOpen, const std::function<void()>& pause)
{
    if (tryOpen())
        return true;
    pause();
    return tryOpen();
}

bool displayReachable()
{
    // Without a display name there is nothing to connect to, now or in a moment.
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return false;
    auto tryOpen = [] {
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return false;
        XCloseDisplay(display);
        return true;
    };
    return displayReachable(tryOpen, [] { std::this_thread::sleep_for(kDisplayRetryPause); });
}

KeptDisplay::KeptDisplay(std::function<void()> pause)
    : pause_(std::move(pause))
{
}

KeptDisplay::~KeptDisplay()
{
    drop();
}

int KeptDisplay::opens() const
{
    std::lock_guard lock(mutex_);
    return opens_;
}

void KeptDisplay::drop()
{
    if (connection_)
        xcb_disconnect(connection_);
    connection_ = nullptr;
}

bool KeptDisplay::reachable()
{
    const char* name = std::getenv("DISPLAY");
    std::lock_guard lock(mutex_);
    if (!name || !*name) {
        drop();
        return false;
    }
    if (connection_ && connectedTo_ != name)
        drop();
    if (connection_) {
        // xcb reports a lost server as an error of the connection, never by
        // ending the process as Xlib's default handler would.
        xcb_get_input_focus_reply_t* answer
            = xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr);
        bool alive = answer && !xcb_connection_has_error(connection_);
        std::free(answer);
        if (alive)
            return true;
        drop();
    }
    auto tryOpen = [this, name] {
        ++opens_;
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            return false;
        }
        // Not handed to the programs this one starts.
        int socket = xcb_get_file_descriptor(connection);
        (void)::fcntl(socket, F_SETFD, ::fcntl(socket, F_GETFD) | FD_CLOEXEC);
        connection_ = connection;
        connectedTo_ = name;
        return true;
    };
    return displayReachable(tryOpen, pause_);
}

} // namespace mirel::screencapture

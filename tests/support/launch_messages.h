#pragma once
// The startup notification messages broadcast on an X server's root
// window, heard as a desktop's launcher hears them: what tells a launch
// that Mirel's window has come. Xlib's macros come with it.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <X11/Xlib.h>

#include "tests/support/wait_for.h"

namespace mirel::testing {

class LaunchMessages {
public:
    explicit LaunchMessages(const std::string& display)
        : display_(XOpenDisplay(display.c_str()))
    {
        if (!display_)
            return;
        begin_ = XInternAtom(display_, "_NET_STARTUP_INFO_BEGIN", False);
        more_ = XInternAtom(display_, "_NET_STARTUP_INFO", False);
        XSelectInput(display_, DefaultRootWindow(display_), PropertyChangeMask);
        XSync(display_, False);
    }
    ~LaunchMessages()
    {
        if (display_)
            XCloseDisplay(display_);
    }
    // The whole messages heard so far.
    std::vector<std::string> heard()
    {
        while (display_ && XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type != ClientMessage || event.xclient.format != 8)
                continue;
            if (event.xclient.message_type != begin_ && event.xclient.message_type != more_)
                continue;
            std::string& message = open_[event.xclient.window];
            if (event.xclient.message_type == begin_)
                message.clear();
            const char* bytes = event.xclient.data.b;
            const std::size_t length = strnlen(bytes, 20);
            message.append(bytes, length);
            if (length < 20) {
                whole_.push_back(message);
                message.clear();
            }
        }
        return whole_;
    }

private:
    Display* display_;
    Atom begin_ = 0;
    Atom more_ = 0;
    std::map<::Window, std::string> open_;
    std::vector<std::string> whole_;
};

// Whether `message` has been heard, waiting up to `limit` for it.
inline bool launchEndHeard(LaunchMessages& launches, const std::string& message, std::chrono::milliseconds limit)
{
    return waitFor(
        [&] {
            auto heard = launches.heard();
            return std::find(heard.begin(), heard.end(), message) != heard.end();
        },
        limit);
}

} // namespace mirel::testing

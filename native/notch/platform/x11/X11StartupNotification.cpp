#include "native/notch/platform/x11/X11StartupNotification.h"

#include <algorithm>
#include <cstring>

#include "native/notch/platform/x11/X11Access.h"

namespace mirel::notch {

std::string startupRemoveMessage(const std::string& id)
{
    std::string quoted;
    for (char c : id) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return "remove: ID=\"" + quoted + "\"";
}

void endLaunch(unsigned long window, const std::string& id)
{
    Display* x = qtDisplay();
    if (!x || window == 0)
        return;
    // The text and its terminating zero byte, 20 bytes to a client
    // message: the first says a message begins, the rest that it goes on.
    std::string text = startupRemoveMessage(id);
    text.push_back('\0');
    Atom begin = XInternAtom(x, "_NET_STARTUP_INFO_BEGIN", False);
    Atom more = XInternAtom(x, "_NET_STARTUP_INFO", False);
    for (std::size_t at = 0; at < text.size(); at += 20) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = static_cast<::Window>(window);
        event.xclient.message_type = at == 0 ? begin : more;
        event.xclient.format = 8;
        std::memcpy(event.xclient.data.b, text.data() + at, std::min<std::size_t>(20, text.size() - at));
        XSendEvent(x, DefaultRootWindow(x), False, PropertyChangeMask, &event);
    }
    XFlush(x);
}

} // namespace mirel::notch

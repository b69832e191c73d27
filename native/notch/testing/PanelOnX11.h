#pragma once
// Where the widget's window is on an X screen, found as a test sees it:
// by its title, among the top-level windows and their frames.
// Xlib's macros come with it: include it after Qt's headers.

#include <optional>
#include <string>

#include <X11/Xlib.h>

namespace mirel::notch::testing {

// The place on the screen of the widget's window: the top-level window of
// this name whose client area is as wide as the panel.
struct Placed {
    int x = 0;
    int y = 0;
    int width = 0;
};

inline std::optional<Placed> findPanel(Display* display, ::Window window, int depth = 0)
{
    char* name = nullptr;
    XWindowAttributes attributes{};
    if (XFetchName(display, window, &name) && name) {
        std::string title = name;
        XFree(name);
        if (title == "Mirel" && XGetWindowAttributes(display, window, &attributes) && attributes.width > 400
            && attributes.map_state == IsViewable) {
            int x = 0, y = 0;
            ::Window child = 0;
            XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
            return Placed{x, y, attributes.width};
        }
    }
    if (depth > 3)
        return std::nullopt;
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return std::nullopt;
    std::optional<Placed> found;
    for (unsigned i = 0; i < count && !found; ++i)
        found = findPanel(display, children[i], depth + 1);
    if (children)
        XFree(children);
    return found;
}

} // namespace mirel::notch::testing

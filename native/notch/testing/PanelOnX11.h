#pragma once
// Where the widget's window is on an X screen, found as a test sees it:
// by its title, among the top-level windows and their frames.
// Xlib's macros come with it: include it after Qt's headers.

#include <optional>
#include <string>
#include <vector>

#include <QRect>

#include <X11/Xlib.h>

namespace mirel::notch::testing {

// The place on the screen of the widget's window: the top-level window of
// this name whose client area is as wide as the panel.
struct Placed {
    int x = 0;
    int y = 0;
    int width = 0;
    ::Window window = 0;
};

// The first answer `look` gives for a window at most four levels below
// `window` (top-level windows sit one or two levels down, in their frames).
template <typename Look>
auto findInTree(Display* display, ::Window window, const Look& look, int depth = 0) -> decltype(look(window))
{
    if (auto found = look(window))
        return found;
    if (depth > 3)
        return std::nullopt;
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return std::nullopt;
    decltype(look(window)) found;
    for (unsigned i = 0; i < count && !found; ++i)
        found = findInTree(display, children[i], look, depth + 1);
    if (children)
        XFree(children);
    return found;
}

// The window's title, when it has one.
inline std::optional<std::string> titleOf(Display* display, ::Window window)
{
    char* name = nullptr;
    if (!XFetchName(display, window, &name) || !name)
        return std::nullopt;
    std::string title = name;
    XFree(name);
    return title;
}

// The viewable windows of this title (their client windows, under a window
// manager's frames), wider than `wider`, on the screen of `display`.
inline std::vector<QRect> windowsTitled(Display* display, const std::string& title, int wider)
{
    std::vector<QRect> found;
    findInTree(display, DefaultRootWindow(display), [&](::Window candidate) -> std::optional<bool> {
        XWindowAttributes attributes{};
        if (titleOf(display, candidate) != title || !XGetWindowAttributes(display, candidate, &attributes)
            || attributes.width <= wider || attributes.map_state != IsViewable)
            return std::nullopt;
        int x = 0, y = 0;
        ::Window child = 0;
        XTranslateCoordinates(display, candidate, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        found.emplace_back(x, y, attributes.width, attributes.height);
        return std::nullopt; // on through the whole tree
    });
    return found;
}

// The status button where the desktop has no tray: of the program's windows
// titled "Mirel", the one narrower than 100 (the widget's is wider).
inline std::optional<QRect> statusButtonWindow(Display* display)
{
    for (const QRect& button : windowsTitled(display, "Mirel", 1)) {
        if (button.width() < 100)
            return button;
    }
    return std::nullopt;
}

inline std::optional<Placed> findPanel(Display* display, ::Window window)
{
    return findInTree(display, window, [display](::Window candidate) -> std::optional<Placed> {
        XWindowAttributes attributes{};
        if (titleOf(display, candidate) != "Mirel" || !XGetWindowAttributes(display, candidate, &attributes)
            || attributes.width <= 200 || attributes.map_state != IsViewable)
            return std::nullopt;
        int x = 0, y = 0;
        ::Window child = 0;
        XTranslateCoordinates(display, candidate, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        return Placed{x, y, attributes.width, candidate};
    });
}

} // namespace mirel::notch::testing

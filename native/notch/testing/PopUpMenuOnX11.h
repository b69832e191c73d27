#pragma once
// The widget program's pop-up menus (a reply's Copy and Select All, the
// status button's own menu) on an X screen, found and chosen from as a
// user does: with the pointer.
// Xlib's macros come with it: include it after Qt's headers.

#include <chrono>
#include <optional>
#include <thread>

#include <QRect>

#include "native/notch/testing/PanelOnX11.h"
#include "tests/support/wait_for.h"
#include "tests/support/x11_desk.h"

namespace mirel::notch::testing {

// A menu that shows: an untitled window out of the window manager's hands
// (the widget, its menu panel and its status button have titles).
inline std::optional<QRect> findPopUpMenu(Display* display)
{
    return findInTree(display, DefaultRootWindow(display), [display](::Window candidate) -> std::optional<QRect> {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, candidate, &attributes) || attributes.map_state != IsViewable
            || !attributes.override_redirect || attributes.width < 40 || attributes.height < 30
            || !titleOf(display, candidate).value_or("").empty())
            return std::nullopt;
        int x = 0, y = 0;
        ::Window child = 0;
        XTranslateCoordinates(display, candidate, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        return QRect(x, y, attributes.width, attributes.height);
    });
}

// Clicks the item at `index` of a menu of `count` items once it shows
// (`display` sees the menu, `desk` clicks); true once the menu has gone. A
// greyed item leaves it showing.
inline bool chooseMenuItem(Display* display, mirel::testing::X11Desk& desk, int index, int count)
{
    using namespace std::chrono_literals;
    std::optional<QRect> menu;
    if (!mirel::testing::waitFor([&] { return (menu = findPopUpMenu(display)).has_value(); }, 5s))
        return false;
    std::this_thread::sleep_for(300ms); // drawn
    const int y = menu->top() + menu->height() * (2 * index + 1) / (2 * count);
    desk.click(menu->center().x(), y);
    return mirel::testing::waitFor([&] { return !findPopUpMenu(display); }, 5s);
}

} // namespace mirel::notch::testing

#pragma once
// The widget's window as the controller's parts reach it: whether it may
// open at all, opening it, and closing it out of the way. Opening and
// closing stay with the controller, which makes this for its parts.

#include <functional>

namespace mirel::notch {

struct WidgetWindow {
    // Whether the widget may open at all: a chat model is installed.
    std::function<bool()> enabled;
    // Opens the widget, with the keyboard when `focus`, unless it may not
    // open or the screen is not the user's.
    std::function<void(bool focus)> open;
    // Opens it as the menu does: the menus close, the keyboard comes with it.
    std::function<void()> openFromMenu;
    // Closes it out of the way, keeping the voice and the conversation.
    std::function<void()> stepAside;
};

} // namespace mirel::notch

#pragma once
// The settings forms the panel shows on the pages `agent` and `agents`,
// `services`, `permissions` and `model`: made through these slots, so the
// panel does not depend on them. `standardMenuForms` (MenuForms.cpp) is
// the one place that names the forms the program shows.

#include <functional>
#include <string>

#include "native/notch/menu/MenuBarState.h"
#include "native/notch/menu/view/pages/MenuPageView.h"

namespace mirel::notch {

struct MenuFormContext {
    MenuBarState& state;
    std::function<void()> quit;
    std::function<void(const std::string& address)> openURL;
};

struct MenuForms {
    std::function<MenuPageView*(const MenuFormContext&)> agent;
    std::function<MenuPageView*(const MenuFormContext&)> services;
    std::function<MenuPageView*(const MenuFormContext&)> permissions;
    // Made afresh for each model id, so its view-local flags start false.
    std::function<MenuPageView*(const MenuFormContext&, const MenuModel&)> model;
};

MenuForms standardMenuForms();

} // namespace mirel::notch

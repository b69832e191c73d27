#pragma once
// The menu's state as the widget holds it: made at launch with the
// program's peers, fed the desktop's "menu-result" answers and each
// configuration; whether a chat model is installed, which decides whether
// the widget may open at all; and the application menu's About and Quit.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "native/notch/Emit.h"
#include "native/notch/InboundRoutes.h"
#include "native/notch/State.h"
#include "native/notch/menu/MenuBarState.h"

namespace mirel::notch {

class WidgetMenu {
public:
    // `send` and `scheduler` of `peers` default to `emit` and `scheduler`.
    WidgetMenu(MenuPeers peers, Emit emit, Scheduler& scheduler, std::function<void(const std::string&)> showAbout);

    // Makes the menu's state (the launch).
    void launch();
    // The widget opens only with an installed chat model.
    bool widgetEnabled() const { return menuBar_ && menuBar_->hasChatModel(); }
    // Whether the desktop has told its models yet (`MenuBarState::modelsListed`).
    bool modelsListed() const { return menuBar_ && menuBar_->modelsListed(); }
    // Takes "menu-result", the desktop's answers to the menu's requests.
    void addRoutes(InboundRoutes& routes);
    // A configuration, with the agents the widget took from it.
    void update(const nlohmann::json& message, const std::vector<WidgetAgent>& agents);
    // "About Mirel", with the version of the last configuration.
    void showAbout();
    // "Quit Mirel": asks the desktop to end; its end closes our input.
    void quit();

    const MenuBarState* menuBar() const { return menuBar_.get(); }
    MenuBarState* menuBar() { return menuBar_.get(); }

private:
    void menuResult(const nlohmann::json& message);

    MenuPeers peers_;
    Emit emit_;
    std::function<void(const std::string&)> showAbout_;
    std::unique_ptr<MenuBarState> menuBar_;
};

} // namespace mirel::notch

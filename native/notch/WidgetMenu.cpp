/*
 * Owns the menu-bar state, which only `launch` creates; until then results and updates are
 * ignored, and About shows an empty version.
 */
#include "native/notch/WidgetMenu.h"

namespace mirel::notch {

WidgetMenu::WidgetMenu(
    MenuPeers peers, Emit emit, Scheduler& scheduler, std::function<void(const std::string&)> showAbout)
    : peers_(std::move(peers))
    , emit_(std::move(emit))
    , showAbout_(std::move(showAbout))
{
    // Filled here so that the state `launch` builds from `peers_` gets these fallbacks.
    if (!peers_.send)
        peers_.send = emit_;
    if (!peers_.scheduler)
        peers_.scheduler = &scheduler;
}

void WidgetMenu::launch()
{
    menuBar_ = std::make_unique<MenuBarState>(peers_);
}

void WidgetMenu::addRoutes(InboundRoutes& routes)
{
    routes.add("menu-result", [this](const nlohmann::json& message) { menuResult(message); });
}

void WidgetMenu::menuResult(const nlohmann::json& message)
{
    if (menuBar_)
        menuBar_->receive(message);
}

void WidgetMenu::update(const nlohmann::json& message, const std::vector<WidgetAgent>& agents)
{
    if (menuBar_)
        menuBar_->update(message, agents);
}

void WidgetMenu::showAbout()
{
    if (showAbout_)
        showAbout_(menuBar_ ? menuBar_->version.get() : std::string());
}

void WidgetMenu::quit()
{
    // Only sends the request; nothing here closes the widget.
    emit_({{"type", "quit"}});
}

} // namespace mirel::notch

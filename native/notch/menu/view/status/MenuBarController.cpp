/*
 * Drives the menu panel through `MenuPanelHost` and the peers. It covers opening by press or
 * `activate`, the open and close hooks the panel calls, a 2 s refresh timer while open, and
 * actions deferred until after closing. `self_` is a shared pointer to this controller, which the
 * destructor nulls. Every callback handed out holds it weakly and does nothing once it is null.
 * `actionFollows_` links `performAfterClosing` to `menuDidClose`, deciding whether
 * `closedWithNothingChosen` is called.
 */
#include "native/notch/menu/view/status/MenuBarController.h"

namespace mirel::notch {

// `press_` is declared after `peers_`, so it is built from already-moved peers.
MenuBarController::MenuBarController(MenuControllerPeers peers)
    : peers_(std::move(peers))
    , self_(std::make_shared<MenuBarController*>(this))
    , press_({
          .scheduler = peers_.menuBar.scheduler,
          .leftButtonDown = peers_.menuBar.leftButtonDown,
          .voiceHold = peers_.menuBar.voiceHold,
          .showMenu = [this] { showMenu(); },
      })
{
    std::weak_ptr<MenuBarController*> weak = self_;
    // The state's own outside actions, such as a service connect, go through
    // `performAfterClosing`. The weak hold makes the hook inert once the controller is gone.
    peers_.menuBar.state->external = [weak](std::function<void()> action) {
        if (auto self = weak.lock(); self && *self)
            (*self)->performAfterClosing(std::move(action));
    };
}

// Nulling the shared pointee turns every weak callback still in circulation into a no-op. Stopping
// the timer leaves nothing due.
MenuBarController::~MenuBarController()
{
    *self_ = nullptr;
    if (peers_.refreshTimer)
        peers_.refreshTimer->stop();
}

void MenuBarController::activate()
{
    // A second activation while the panel is shown closes it instead.
    if (panel_ && panel_->isShown()) {
        panel_->dismiss();
        return;
    }
    showMenu();
}

void MenuBarController::showMenu()
{
    // Before `attach` there is no panel, and opening does nothing.
    if (!panel_)
        return;
    panel_->applyAppearance();
    panel_->popUp();
}

void MenuBarController::menuWillOpen()
{
    // A repeated open notice is ignored, so the timer is not started twice.
    if (open_)
        return;
    open_ = true;
    // An action asked for while the panel was hidden left this set, because no close ran to reset
    // it; a new opening clears it.
    actionFollows_ = false;
    if (panel_)
        panel_->applyAppearance();
    if (peers_.menuBar.visibility)
        peers_.menuBar.visibility(true);
    MenuBarState& state = *peers_.menuBar.state;
    // Services load once per opening; permissions load now and again on every tick.
    if (state.page.get().kind == MenuPage::Kind::services)
        state.loadServices();
    if (state.page.get().kind == MenuPage::Kind::permissions)
        state.loadPermissions();
    std::weak_ptr<MenuBarController*> weak = self_;
    // Each tick checks the weak pointer, so a tick after destruction does nothing.
    peers_.refreshTimer->start(kRefreshInterval, [weak] {
        if (auto self = weak.lock(); self && *self)
            (*self)->refresh();
    });
}

void MenuBarController::refresh()
{
    MenuBarState& state = *peers_.menuBar.state;
    const MenuPage& page = state.page.get();
    // Only permissions and an idle model page do work on a tick. A model page skips its status
    // request while a model action is busy.
    if (page.kind == MenuPage::Kind::permissions)
        state.loadPermissions();
    else if (page.kind == MenuPage::Kind::model && !state.modelActionBusy.get())
        state.request("model-status", nullptr);
}

void MenuBarController::menuDidClose()
{
    // A close without a matching open is ignored, so no second flush or visibility call happens.
    if (!open_)
        return;
    open_ = false;
    peers_.refreshTimer->stop();
    // The edited agent is saved at the closing itself rather than after its usual delay.
    peers_.menuBar.state->flushAgent(false);
    if (peers_.menuBar.visibility)
        peers_.menuBar.visibility(false);
    // This is called after `visibility(false)`, and only when no action was queued by
    // `performAfterClosing` since the opening.
    if (!actionFollows_ && peers_.menuBar.closedWithNothingChosen)
        peers_.menuBar.closedWithNothingChosen();
    // Reset so the next close starts undecided.
    actionFollows_ = false;
}

void MenuBarController::performAfterClosing(std::function<void()> action)
{
    // Set before `dismiss`, because the panel's hiding calls `menuDidClose` synchronously and
    // reads this flag. An empty action counts as nothing chosen.
    actionFollows_ = action != nullptr;
    if (panel_)
        panel_->dismiss();
    // Queued behind the events of the closing, so the action runs once the
    // panel is gone (a sign-in window or a prompt then gets the screen).
    if (action)
        peers_.post(std::move(action));
}

std::function<void(const std::optional<std::string>&)> MenuBarController::openChatAction()
{
    std::weak_ptr<MenuBarController*> weak = self_;
    return [weak](const std::optional<std::string>& agentId) {
        auto self = weak.lock();
        if (!self || !*self)
            return;
        MenuBarController& controller = **self;
        // The open peer and the agent id are captured by value, so the posted work does not touch
        // the controller.
        controller.performAfterClosing([open = controller.peers_.menuBar.openChat, agentId] {
            if (open)
                open(agentId);
        });
    };
}

std::function<void()> MenuBarController::quitAction()
{
    std::weak_ptr<MenuBarController*> weak = self_;
    return [weak] {
        if (auto self = weak.lock(); self && *self)
            (*self)->performAfterClosing((*self)->peers_.menuBar.quit);
    };
}

// Same pattern as `openChatAction`, with the address and the `openURL` peer captured into the
// posted work.
std::function<void(const std::string&)> MenuBarController::openURLAction()
{
    std::weak_ptr<MenuBarController*> weak = self_;
    return [weak](const std::string& address) {
        auto self = weak.lock();
        if (!self || !*self)
            return;
        MenuBarController& controller = **self;
        controller.performAfterClosing([open = controller.peers_.openURL, address] {
            if (open)
                open(address);
        });
    };
}

} // namespace mirel::notch

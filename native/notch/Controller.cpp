/*
 * Builds every part of the widget from `ControllerPeers` and connects them through `State`, the
 * screen arbiter and a `WidgetWindow` of callbacks back into this controller. Inbound desktop
 * messages pass through `receive` to the routes, and each one ends with a request for a frame.
 * `open` and `close` change the model, the panel and the placement, and report visibility to the
 * desktop only when it changes. Most entry points assert they run on the owning thread. `launch`
 * must follow construction, since it installs the capture hook and starts the menu and
 * permissions.
 */
#include "native/notch/Controller.h"

#include <algorithm>


namespace mirel::notch {

namespace {

// Voice-specific peers win; any the caller left unset are filled from the controller-wide ones.
VoicePeers voicePeers(const ControllerPeers& peers)
{
    VoicePeers voice = peers.voice;
    if (!voice.emit)
        voice.emit = peers.emit;
    if (!voice.scheduler)
        voice.scheduler = peers.scheduler;
    if (!voice.accessibilityTrusted)
        voice.accessibilityTrusted = peers.accessibilityTrusted;
    if (!voice.clock)
        voice.clock = peers.clock;
    return voice;
}

PermissionPeers permissionPeers(const ControllerPeers& peers)
{
    return {.emit = peers.emit, .scheduler = peers.scheduler, .accessibilityTrusted = peers.accessibilityTrusted};
}

} // namespace

// Later members are built from `peers_`, not `peers`, because `peers` has already been moved from
// at that point.
Controller::Controller(ControllerPeers peers)
    : peers_(std::move(peers))
    , voices_(voicePeers(peers_))
    , voice_(voices_.shared())
    , state_(std::make_unique<State>(peers_.emit, *peers_.clock, voice_,
          peers_.accessibilityTrusted ? peers_.accessibilityTrusted() : false))
    , menu_(peers_.menu, peers_.emit, *peers_.scheduler, peers_.showAbout)
    , placement_(*state_, *peers_.panel, peers_.screens)
    , permissions_(*state_, voice_, permissionPeers(peers_))
    , voiceCoordination_(*state_, voices_, window(), *peers_.scheduler)
    , capture_(*state_, screen_, window(), peers_.emit, *peers_.panel, *peers_.scheduler,
          [this] { return pointerDisplay(); })
    , replies_(*state_, window())
    , frames_(*state_, placement_, capture_, screen_,
          {.hover = {.panel = peers_.panel, .pointer = peers_.pointer, .leftButtonDown = peers_.leftButtonDown},
              .widgetEnabled = [this] { return widgetEnabled(); },
              .frameWanted = peers_.frameWanted})
    , modifiers_(peers_.keysDown)
    , keyboard_(*peers_.panel, [this] { return state_->expanded.get(); })
    , computer_(*state_, voice_, screen_, window(), peers_.emit, *peers_.panel, *peers_.scheduler, peers_.computer)
{
    // A change of the model may move the surface or what the hover sees.
    state_->changed.connect([this] { frames_.want(); });
    // A change of who holds the screen can change whether the widget may open or hover, so a frame
    // looks again.
    screen_.changedHands = [this] { frames_.want(); };
    addRoutes();
}

WidgetWindow Controller::window()
{
    // Parts given this window call back into the controller. `stepAside` is a close that keeps the
    // voice and the conversation.
    return {
        .enabled = [this] { return widgetEnabled(); },
        .open = [this](bool focus) { open(focus); },
        .openFromMenu = [this] { openFromMenu(std::nullopt); },
        .stepAside = [this] { close(true, false); },
    };
}

Controller::~Controller() = default;

void Controller::launch()
{
    state_->captureAndSend = [this](nlohmann::json prompt) { capture_.captureAndSend(std::move(prompt)); };
    position();
    menu_.launch();
    permissions_.start();
}

void Controller::receive(const nlohmann::json& message)
{
    thread_.assertOwner();
    // Routes run first, so the frame that follows sees what the message changed.
    routes_.dispatch(message);
    // A part may have changed what its frames do without a word to the
    // model (the menu's switch, a capture's wait): one frame looks.
    frames_.want();
}

int Controller::pointerDisplay() const
{
    return displayNumber(peers_.screens(), peers_.pointer());
}

void Controller::runFrame()
{
    thread_.assertOwner();
    frames_.run();
}

void Controller::contextMenuShown(bool shown)
{
    frames_.menuShown(shown);
}

void Controller::rawInput(const RawInput& input)
{
    // The modifier tracker turns raw key input, stamped with the clock, into at most one modifier
    // event.
    if (auto event = modifiers_.feed(input, peers_.clock->now()))
        flags(*event);
}

void Controller::flags(const ModifierEvent& event)
{
    // Only a completed gesture, such as the double tap, opens the widget.
    if (gestureFlags(gesture_, event))
        openByShortcut();
}

void Controller::openByShortcut()
{
    // The double tap opens the widget whatever is open: a menu of ours
    // would keep the keyboard and stay above it. A widget that cannot
    // open leaves the menu as it is.
    if (widgetEnabled() && screen_.userHolds())
        peers_.panel->closeOpenMenus();
    open(true);
}

void Controller::position()
{
    placement_.place();
}

void Controller::resize(Size size)
{
    placement_.contentWants(size);
}

void Controller::open(bool focus)
{
    thread_.assertOwner();
    // While a computer task runs, the widget may show but never takes the keyboard.
    focus = focus && !state_->computerRunning;
    // When the widget is disabled, or while something other than the user holds the screen,
    // nothing opens and nothing is reported.
    if (!widgetEnabled() || !screen_.userHolds())
        return;
    keyboard_.widgetOpens();
    state_->expanded.set(true);
    position();
    peers_.panel->layoutNow();
    peers_.panel->showInFront();
    if (focus) {
        // Bumping the counter signals a new focus request even when one was already asked for.
        state_->focusRequest.set(state_->focusRequest + 1);
        peers_.panel->takeKeyboard();
    }
    reportOpen();
}

void Controller::reportOpen()
{
    if (state_->expanded.get() == reportedOpen_)
        return;
    // Reports only a change, so repeated opens or closes send a single "widget-visibility".
    reportedOpen_ = state_->expanded;
    peers_.emit({{"type", "widget-visibility"}, {"open", reportedOpen_}});
}

void Controller::keyboardComesBack()
{
    thread_.assertOwner();
    keyboard_.keyboardComesBack();
}

void Controller::close(bool preservingVoice, bool endConversation)
{
    thread_.assertOwner();
    // With a review showing, only an end of the conversation closes the widget. That case declines
    // the review first, then ends the conversation.
    if (state_->review.get()) {
        if (!endConversation)
            return; // a review cannot be closed away
        state_->decideReview(false);
        state_->endConversation();
    } else if (endConversation) {
        state_->endConversation();
    }
    if (!preservingVoice)
        voice_.stop();
    state_->fileDragActive.set(false);
    // The panel is put away before `expanded` falls, and the collapsed placement is computed after
    // the report.
    peers_.panel->putAway();
    state_->expanded.set(false);
    reportOpen();
    position();
    keyboard_.widgetClosed();
}

void Controller::setExternalWindow(bool open)
{
    frames_.want();
    if (open) {
        // The screen is taken for the dialog first, so `open` stays refused until it is given back
        // on close.
        screen_.take(ScreenHolder::Dialog);
        keyboard_.forget();
        close(false, false);
        peers_.panel->putAway(); // also when a pending review refused the close
        return;
    }
    // Closing the dialog gives the screen back and restores the surface, but leaves the widget
    // collapsed.
    screen_.giveBackToUser();
    placement_.restoreSurface();
    peers_.panel->putAway();
}

void Controller::openFromMenu(const std::optional<std::string>& agentId)
{
    if (!widgetEnabled())
        return;
    peers_.panel->closeOpenMenus();
    // No agent, or one no longer configured: the widget just opens on its current tab.
    if (!agentId || !state_->knowsAgent(*agentId)) {
        open(true);
        return;
    }
    voice_.stop();
    const auto& items = state_->chats().items;
    // The first tab already talking to the agent is reused; only when there is none is a new tab
    // added and selected.
    auto tab = std::find_if(items.begin(), items.end(), [&](const ChatTab& t) { return t.agentId == agentId; });
    if (tab != items.end()) {
        std::string tabId = tab->id;
        state_->selectTab(tabId); // also unties the voice from its tab
    } else {
        state_->editChats([&](ChatTabs& chats) { chats.add(agentId); });
    }
    // Runs after the selection change in either branch, so the voice follows the newly selected
    // tab.
    state_->syncVoice();
    open(true);
}

void Controller::openFromApplicationMenu()
{
    if (!widgetEnabled())
        return;
    peers_.panel->closeOpenMenus();
    open(true);
}

void Controller::stopVoice()
{
    voice_.stop();
    position(); // the collapsed width depends on voice activity
}

void Controller::menuClosedWithNothingChosen()
{
    thread_.assertOwner();
    keyboard_.menuClosedWithNothingChosen();
}

void Controller::menuVisibility(bool shown)
{
    if (shown)
        keyboard_.menuOpens([this] { close(true, false); });
    frames_.menuShown(shown);
}

} // namespace mirel::notch

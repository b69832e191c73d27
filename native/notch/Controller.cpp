#include "native/notch/Controller.h"

#include <algorithm>
#include <cmath>


namespace mirel::notch {

namespace {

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

Controller::Controller(ControllerPeers peers)
    : peers_(std::move(peers))
    , voices_(voicePeers(peers_))
    , voice_(voices_.shared())
    , state_(std::make_unique<State>(peers_.emit, *peers_.clock, voice_,
          peers_.accessibilityTrusted ? peers_.accessibilityTrusted() : false))
    , menu_(peers_.menu, peers_.emit, *peers_.scheduler, peers_.showAbout)
    , hover_(*state_, {.panel = peers_.panel, .pointer = peers_.pointer, .leftButtonDown = peers_.leftButtonDown})
    , permissions_(*state_, voice_, permissionPeers(peers_))
    , voiceCoordination_(*state_, voices_, window(), *peers_.scheduler)
    , capture_(*state_, screen_, window(), peers_.emit, *peers_.panel, *peers_.scheduler,
          [this] { return pointerDisplay(); })
    , replies_(*state_, window())
    , modifiers_(peers_.keysDown)
    , keyboard_(*peers_.panel, [this] { return state_->expanded.get(); })
    , computer_(*state_, voice_, screen_, window(), peers_.emit, *peers_.panel, *peers_.scheduler, peers_.computer)
{
    // A change of the model may move the surface or what the hover sees.
    state_->changed.connect([this] { wantFrame(); });
    screen_.changedHands = [this] { wantFrame(); };
    addRoutes();
}

WidgetWindow Controller::window()
{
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
    routes_.dispatch(message);
    // A part may have changed what its frames do without a word to the
    // model (the menu's switch, a capture's wait): one frame looks.
    wantFrame();
}

int Controller::pointerDisplay() const
{
    return displayNumber(peers_.screens(), peers_.pointer());
}

void Controller::runFrame()
{
    thread_.assertOwner();
    if (!state_->expanded && targetSize_.width != state_->collapsedWidth())
        position();
    state_->surfaceSize.set(targetSize_);
    capture_.frame();
    if (hoverFollows())
        hover_.track();
}

bool Controller::hoverFollows() const
{
    return widgetEnabled() && !contextMenuOpen_ && screen_.userHolds();
}

bool Controller::needsFrames() const
{
    return (hoverFollows() && hover_.needsEveryFrame()) || capture_.waitsForAFrame();
}

void Controller::pointerMoved()
{
    if (hoverFollows() && hover_.wantsFrameAfterMotion())
        wantFrame();
}

void Controller::pointerOverWindows(bool over)
{
    hover_.pointerOverWindows(over);
    // One frame sees where it came in, or that it left.
    wantFrame();
}

void Controller::wantFrame()
{
    if (peers_.frameWanted)
        peers_.frameWanted();
}

void Controller::contextMenuShown(bool shown)
{
    contextMenuOpen_ = shown;
    wantFrame();
}

void Controller::rawInput(const RawInput& input)
{
    if (auto event = modifiers_.feed(input, peers_.clock->now()))
        flags(*event);
}

void Controller::flags(const ModifierEvent& event)
{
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
    auto screen = widgetScreen(peers_.screens());
    if (!screen)
        return;
    auto geometry = screenGeometry(*screen, preferredWidth_);
    state_->notchWidth.set(geometry.notchWidth);
    state_->topHeight.set(geometry.topHeight);
    state_->reviewHeight.set(geometry.reviewHeight);
    state_->displayScale.set(geometry.displayScale);
    state_->contentWidth.set(geometry.contentWidth);
    targetSize_ = notch::targetSize(*screen, geometry, state_->expanded, contentSize_, state_->collapsedWidth());
    state_->surfaceSize.set(targetSize_);
    applyFrame();
}

void Controller::applyFrame()
{
    if (state_->draggingWidget)
        return;
    auto screen = widgetScreen(peers_.screens());
    if (!screen)
        return;
    Rect reference = hasPositionedPanel_ ? peers_.panel->frame() : screen->frame;
    // A panel the user has not moved is centred on its screen: when the
    // screen changes (resized, moved, another one made primary) it is
    // centred on the new one. A moved panel stays where it was left.
    if (hasPositionedPanel_ && placedOn_ && *placedOn_ != screen->frame && std::abs(reference.midX() - placedOn_->midX()) < 0.5
        && reference.y == placedOn_->y)
        reference = screen->frame;
    placedOn_ = screen->frame;
    hasPositionedPanel_ = true;
    Rect frame = panelFrame(*screen, reference);
    if (frame != peers_.panel->frame())
        peers_.panel->setFrame(frame);
}

void Controller::resize(Size size)
{
    if (size.height > 0 && size != contentSize_) {
        contentSize_ = size;
        position();
    }
}

void Controller::open(bool focus)
{
    thread_.assertOwner();
    focus = focus && !state_->computerRunning;
    if (!widgetEnabled() || !screen_.userHolds())
        return;
    keyboard_.widgetOpens();
    state_->expanded.set(true);
    position();
    peers_.panel->layoutNow();
    peers_.panel->showInFront();
    if (focus) {
        state_->focusRequest.set(state_->focusRequest + 1);
        peers_.panel->takeKeyboard();
    }
    reportOpen();
}

void Controller::reportOpen()
{
    if (state_->expanded.get() == reportedOpen_)
        return;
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
    peers_.panel->putAway();
    state_->expanded.set(false);
    reportOpen();
    position();
    keyboard_.widgetClosed();
}

void Controller::setExternalWindow(bool open)
{
    wantFrame();
    if (open) {
        screen_.take(ScreenHolder::Dialog);
        keyboard_.forget();
        close(false, false);
        peers_.panel->putAway(); // also when a pending review refused the close
        return;
    }
    screen_.giveBackToUser();
    state_->surfaceSize.set(targetSize_);
    peers_.panel->putAway();
}

void Controller::openFromMenu(const std::optional<std::string>& agentId)
{
    if (!widgetEnabled())
        return;
    peers_.panel->closeOpenMenus();
    if (!agentId || !state_->knowsAgent(*agentId)) {
        open(true);
        return;
    }
    voice_.stop();
    const auto& items = state_->chats().items;
    auto tab = std::find_if(items.begin(), items.end(), [&](const ChatTab& t) { return t.agentId == agentId; });
    if (tab != items.end()) {
        std::string tabId = tab->id;
        state_->selectTab(tabId); // also unties the voice from its tab
    } else {
        state_->editChats([&](ChatTabs& chats) { chats.add(agentId); });
    }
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
    contextMenuOpen_ = shown;
    wantFrame();
}

} // namespace mirel::notch

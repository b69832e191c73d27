#include "native/notch/Controller.h"

#include <algorithm>
#include <cmath>

#include "common/crypto/random.h"
#include "native/notch/MessageFields.h"
#include "native/notch/Sentences.h"

namespace mirel::notch {

using namespace std::chrono_literals;

namespace {

constexpr auto kPermissionInterval = 2s;
constexpr auto kCaptureAfterFade = 50ms;
constexpr auto kHeldVoicePoll = 100ms;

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

} // namespace

Controller::Controller(ControllerPeers peers)
    : peers_(std::move(peers))
    , self_(std::make_shared<Controller*>(this))
    , voices_(voicePeers(peers_))
    , voice_(voices_.shared())
    , previewVoice_(voices_.preview())
    , state_(std::make_unique<State>(peers_.emit, *peers_.clock, voice_,
          peers_.accessibilityTrusted ? peers_.accessibilityTrusted() : false))
    , modifiers_(peers_.keysDown)
    , computer_(peers_.emit, *peers_.scheduler, peers_.computer)
{
}

Controller::~Controller()
{
    *self_ = nullptr;
}

void Controller::later(std::chrono::milliseconds delay, std::function<void(Controller&)> work)
{
    std::weak_ptr<Controller*> self = self_;
    peers_.scheduler->after(delay, [self, work = std::move(work)] {
        if (auto alive = self.lock(); alive && *alive)
            work(**alive);
    });
}

void Controller::launch()
{
    state_->captureAndSend = [this](nlohmann::json prompt) {
        // A capture that cannot start would leave the tab waiting for ever,
        // and with it every tab, as one prompt at a time is the rule: the
        // prompt fails like a capture that brought no screenshot.
        auto fail = [this](const nlohmann::json& held) {
            state_->fileNotice.set(sentences::kCouldNotCaptureScreen);
            if (auto tabId = textField(held, "tabId"))
                failHeldPrompt(held, *tabId, sentences::kCouldNotCaptureScreen);
        };
        if (captureRequest_) {
            fail(prompt); // the running capture keeps its own prompt
            return;
        }
        capturePrompt_ = std::move(prompt);
        openWithScreenContext();
        if (!captureRequest_ && capturePrompt_) {
            nlohmann::json held = std::move(*capturePrompt_);
            capturePrompt_.reset();
            fail(held);
        }
    };
    position();
    MenuPeers menu = peers_.menu;
    if (!menu.send)
        menu.send = peers_.emit;
    if (!menu.scheduler)
        menu.scheduler = peers_.scheduler;
    menuBar_ = std::make_unique<MenuBarState>(std::move(menu));
}

void Controller::failHeldPrompt(const nlohmann::json& prompt, const std::string& tabId, const std::string& error)
{
    auto promptId = textField(prompt, "id");
    if (!promptId)
        return;
    std::string text = textField(prompt, "text").value_or("");
    state_->editChats([&](ChatTabs& chats) {
        chats.reply(*promptId, tabId, error, {}, true);
        if (auto* tab = chats.find(tabId))
            tab->draft = text;
    });
}

void Controller::receive(const nlohmann::json& message)
{
    thread_.assertOwner();
    if (auto handler = inboundHandler(message))
        (this->*handler)(message);
}

bool Controller::widgetEnabled() const
{
    return menuBar_ && menuBar_->hasChatModel();
}

int Controller::pointerDisplay() const
{
    return displayNumber(peers_.screens(), peers_.pointer());
}

void Controller::tick()
{
    thread_.assertOwner();
    auto now = peers_.clock->now();
    if (!screenPermissionChecked_ || now - *screenPermissionChecked_ > kPermissionInterval) {
        screenPermissionChecked_ = now;
        peers_.emit({{"type", "screen-permission-status"}});
    }
    voice_.refreshPermission();
    if (!state_->expanded && targetSize_.width != state_->collapsedWidth())
        position();
    state_->surfaceSize.set(targetSize_);
    if (captureAfterRetraction_) {
        // The surface has retracted: fade the panel out and let the desktop
        // take the screenshot once the fade is on screen.
        nlohmann::json capture = std::move(*captureAfterRetraction_);
        captureAfterRetraction_.reset();
        peers_.panel->setAlpha(0);
        later(kCaptureAfterFade, [capture = std::move(capture)](Controller& self) { self.peers_.emit(capture); });
    }
    if (widgetEnabled() && !contextMenuOpen_ && !externalWindowOpen_)
        hover();
}

void Controller::hover()
{
    // A hidden or collapsed widget has no surface: the pointer, a round trip
    // to the display server, is not asked for 60 times a second.
    bool surface = state_->expanded && peers_.panel->isVisible() && containsSurface(peers_.pointer());
    state_->widgetHovered.set(surface);
    if (state_->fileDragActive && !peers_.leftButtonDown())
        state_->fileDragActive.set(false); // a drag that left without an exit callback
    bool ignore = !surface && !state_->draggingWidget;
    if (peers_.panel->ignoresMouseEvents() != ignore)
        peers_.panel->setIgnoresMouseEvents(ignore);
}

bool Controller::containsSurface(Point point) const
{
    if (!state_->expanded || !peers_.panel->isVisible())
        return false;
    Size size = state_->surfaceSize;
    Rect frame = peers_.panel->frame();
    double left = frame.midX() - size.width / 2;
    double top = frame.y + state_->topInset();
    Point local{point.x - left, point.y - top};
    double progress = state_->expansionProgress();
    if (roundedSurfaceContains(size, 16 + 16 * progress, local))
        return true;
    // A small grace area at the top-left corner keeps the hover alive.
    return state_->widgetHovered && Rect{0, -10, 32, 30}.contains(local);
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
    if (widgetEnabled() && !externalWindowOpen_)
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
    if (!widgetEnabled() || externalWindowOpen_)
        return;
    if (!state_->expanded)
        rememberFrontmost();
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

void Controller::rememberFrontmost()
{
    auto front = peers_.panel->frontmostApplication();
    if (!front)
        oldApp_.reset();
    else if (!front->isThisProgram)
        oldApp_ = front->token;
}

void Controller::keyboardComesBack()
{
    thread_.assertOwner();
    if (state_->expanded)
        rememberFrontmost();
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
    if (peers_.panel->programIsActive() && oldApp_)
        peers_.panel->activate(*oldApp_);
}

void Controller::setExternalWindow(bool open)
{
    if (open) {
        externalWindowOpen_ = true;
        oldApp_.reset();
        close(false, false);
        peers_.panel->putAway(); // also when a pending review refused the close
        return;
    }
    externalWindowOpen_ = false;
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

void Controller::voiceHold(bool pressed)
{
    if (pressed) {
        if (!widgetEnabled() || state_->anyPending() || voice_.active() || voice_.loading)
            return;
        openFromMenu(std::nullopt);
        if (!state_->selectedAgent() && !state_->agents.get().empty())
            state_->chooseAgent(state_->agents.get().front().id);
        if (!voice_.canDictate()) {
            voice_.setError(sentences::kEnableDictation);
            return;
        }
        holdingVoice_ = true;
        ++holdGeneration_;
        std::optional<std::string> tab = state_->chats().selected;
        std::string draft = state_->draft();
        state_->startVoice(false);
        heldVoiceTab_ = std::move(tab);
        heldVoiceDraft_ = std::move(draft);
        return;
    }
    if (!holdingVoice_)
        return;
    holdingVoice_ = false;
    auto tab = std::move(heldVoiceTab_);
    auto draft = std::move(heldVoiceDraft_);
    heldVoiceTab_.reset();
    heldVoiceDraft_.clear();
    if (voice_.loading)
        voice_.stop();
    else if (voice_.recording || voice_.processing)
        voice_.finishDictation(); // the current segment is still transcribed
    else
        voice_.stop();
    pollHeldVoice(std::move(tab), std::move(draft), holdGeneration_);
}

void Controller::pollHeldVoice(std::optional<std::string> tab, std::string draft, std::uint64_t hold)
{
    if (voice_.recording || voice_.conversation || voice_.speaking || voice_.processing || voice_.loading) {
        later(kHeldVoicePoll, [tab = std::move(tab), draft = std::move(draft), hold](Controller& self) {
            self.pollHeldVoice(tab, draft, hold);
        });
        return;
    }
    if (!tab || *tab != state_->chats().selected || hold != holdGeneration_ || holdingVoice_
        || !voice_.error().empty())
        return;
    const ChatTab* held = state_->chats().find(*tab);
    if (!held || held->draft == draft)
        return; // nothing was dictated
    state_->send();
}

void Controller::openWithScreenContext()
{
    if (!widgetEnabled() || !state_->screenCaptureAllowed || computerRequest_ || captureRequest_
        || externalWindowOpen_)
        return;
    std::string id = mirel::randomUuidText();
    std::string tabId = state_->chats().selected;
    int display = pointerDisplay();
    captureRequest_ = id;
    state_->capturingScreen.set(true);
    externalWindowOpen_ = true;
    close(true, false);
    peers_.panel->setIgnoresMouseEvents(true);
    captureAfterRetraction_
        = nlohmann::json{{"type", "screen-capture"}, {"id", id}, {"tabId", tabId}, {"display", display}};
}

void Controller::showAboutMirel()
{
    if (peers_.showAbout)
        peers_.showAbout(menuBar_ ? menuBar_->version.get() : std::string());
}

void Controller::openFromApplicationMenu()
{
    if (!widgetEnabled())
        return;
    peers_.panel->closeOpenMenus();
    open(true);
}

void Controller::quitMirel()
{
    peers_.emit({{"type", "quit"}});
}

void Controller::stopVoice()
{
    voice_.stop();
    position(); // the collapsed width depends on voice activity
}

void Controller::stopComputer()
{
    if (!computerRequest_)
        return;
    peers_.emit({{"type", "computer-cancel"}, {"requestId", *computerRequest_}});
    computer_.finish();
}

void Controller::menuClosedWithNothingChosen()
{
    thread_.assertOwner();
    if (!state_->expanded && oldApp_)
        peers_.panel->returnKeyboardAfterMenu(*oldApp_);
}

void Controller::menuVisibility(bool shown)
{
    if (shown) {
        auto front = peers_.panel->frontmostApplication();
        // Over the open widget, which took the keyboard itself, the window
        // the user was in is the one the widget would have handed it back
        // to: the window manager may name none, or the widget's.
        std::optional<ApplicationToken> beforeTheWidget;
        if (state_->expanded)
            beforeTheWidget = oldApp_;
        oldApp_.reset();
        close(true, false);
        oldApp_.reset();
        if (front && !front->isThisProgram)
            oldApp_ = front->token;
        else
            oldApp_ = beforeTheWidget;
    }
    contextMenuOpen_ = shown;
}

} // namespace mirel::notch

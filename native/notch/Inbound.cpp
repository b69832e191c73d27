// The controller's handlers of the messages mirel-desktop writes to the
// widget, one per type (`addRoutes` adds them): the configuration, the
// reviews and the opening asked by a start of Mirel, with each type's
// fields, checks, changes of the model and the few answers. The parts
// handle their own types (the chat's replies, screen capture, computer use,
// permissions, voice, menu).

#include <algorithm>
#include <cmath>

#include "native/notch/Controller.h"
#include "native/notch/MessageFields.h"
#include "native/notch/Sentences.h"

namespace mirel::notch {

void Controller::addRoutes()
{
    auto route = [this](std::string_view type, void (Controller::*handler)(const nlohmann::json&)) {
        routes_.add(type, [this, handler](const nlohmann::json& message) { (this->*handler)(message); });
    };
    route("agent-review", &Controller::agentReview);
    route("agent-review-dismiss", &Controller::agentReviewDismiss);
    route("agent-review-error", &Controller::agentReviewError);
    route("open-widget", &Controller::openWidget);
    route("config", &Controller::config);
    replies_.addRoutes(routes_);
    menu_.addRoutes(routes_);
    permissions_.addRoutes(routes_);
    voiceCoordination_.addRoutes(routes_);
    capture_.addRoutes(routes_);
    computer_.addRoutes(routes_);
}

void Controller::agentReview(const nlohmann::json& message)
{
    const auto* value = member(message, "review");
    auto review = value ? mirel::review::decodeActionReview(*value) : std::nullopt;
    if (!review)
        return;
    auto conversationId = textField(message, "conversationId");
    const auto& items = state_->chats().items;
    auto waiting = std::find_if(items.begin(), items.end(), [](const ChatTab& tab) { return tab.pending; });
    bool shown = waiting != items.end() && (!conversationId || waiting->id == *conversationId);
    if (!shown) {
        // The runtime waits for an answer: a review nobody can see is declined.
        peers_.emit({{"type", "agent-review-decision"}, {"id", review->id}, {"approve", false}});
        return;
    }
    std::string tabId = waiting->id;
    voice_.stop();
    state_->fileDragActive.set(false);
    state_->review.set(std::move(review));
    state_->reviewWaiting.set(false);
    state_->reviewError.set("");
    state_->selectTab(tabId);
    screen_.giveBackToUser(); // a review is seen whoever had the screen
    peers_.panel->setAlpha(1);
    peers_.panel->setIgnoresMouseEvents(false);
    open(true);
    peers_.panel->clearTextFocus();
}

void Controller::agentReviewDismiss(const nlohmann::json& message)
{
    auto id = textField(message, "id");
    if (id && state_->review.get() && state_->review.get()->id == *id) {
        state_->review.set(std::nullopt);
        state_->reviewWaiting.set(false);
        state_->reviewError.set("");
        position();
    }
}

void Controller::agentReviewError(const nlohmann::json& message)
{
    auto id = textField(message, "id");
    if (id && state_->review.get() && state_->review.get()->id == *id) {
        state_->reviewWaiting.set(false);
        state_->reviewError.set(textField(message, "error").value_or(sentences::kRequestNoLongerActive));
    }
}

void Controller::openWidget(const nlohmann::json& message)
{
    auto startupId = textField(message, "startupId");
    if (widgetEnabled() || menu_.modelsListed()) {
        openAsAsked(startupId);
        return;
    }
    // Mirel is starting: its page lists the models in a configuration to
    // come. Of two asks the later counts; the earlier one's launch ends.
    if (askedToOpen_ && askedToOpen_->startupId)
        peers_.panel->endLaunch(*askedToOpen_->startupId);
    askedToOpen_ = AskedToOpen{std::move(startupId)};
}

void Controller::openAsAsked(const std::optional<std::string>& startupId)
{
    // A start of Mirel launched by the desktop: its launch ends here,
    // whatever opens.
    if (startupId)
        peers_.panel->endLaunch(*startupId);
    if (widgetEnabled()) {
        openFromMenu(std::nullopt);
        return;
    }
    // No chat model installed: the menu, whose home says how to get one.
    if (showMenu_)
        showMenu_();
}

void Controller::config(const nlohmann::json& message)
{
    if (auto width = numberField(message, "width"); width && std::isfinite(*width)) {
        placement_.preferWidth(*width);
    }

    if (const auto* access = member(message, "globalAccess"); access && access->is_object()) {
        state_->globalScreenEnabled = boolField(*access, "screenEnabled").value_or(false);
        state_->screenCaptureAllowed.set(state_->globalScreenEnabled && state_->screenPermissionGranted);
        if (!state_->globalScreenEnabled) {
            state_->editChats([](ChatTabs& chats) {
                for (auto& tab : chats.items) {
                    tab.screenContext = false;
                    tab.computerMode = false;
                }
            });
            capture_.turnedOff();
        }
    }

    const auto* entries = member(message, "agents");
    if (!entries || !entries->is_array())
        return;
    state_->agents.set(parseAgents(*entries));
    if (!state_->selectedAgent()) {
        const auto& agents = state_->agents.get();
        std::optional<std::string> first;
        if (!agents.empty())
            first = agents.front().id;
        state_->editChats([&](ChatTabs& chats) { chats.current().agentId = first; });
    }
    bool wasEnabled = widgetEnabled();
    menu_.update(message, state_->agents);
    bool enabled = widgetEnabled();
    if (wasEnabled && !enabled) {
        voice_.stop();
        state_->expanded.set(false);
        reportOpen();
        state_->fileDragActive.set(false);
        peers_.panel->putAway();
    } else if (!wasEnabled && enabled) {
        position();
    }
    state_->syncVoice();
    std::vector<std::string> orphans;
    for (const auto& tab : state_->chats().items) {
        if (tab.agentId && !state_->knowsAgent(*tab.agentId))
            orphans.push_back(tab.id);
    }
    for (const auto& tabId : orphans)
        state_->closeTab(tabId);
    if (askedToOpen_ && (enabled || menu_.modelsListed())) {
        auto asked = std::move(*askedToOpen_);
        askedToOpen_.reset();
        openAsAsked(asked.startupId);
    }
}

} // namespace mirel::notch

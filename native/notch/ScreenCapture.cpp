/*
 * Carries the user's screen-context capture from its start to its result. `captureAndSend` holds
 * the prompt and calls `openWithScreenContext`, which books and takes the screen, steps the window
 * aside and stores the request. `frame` then fades the panel and sends the request 50 ms later,
 * and `result` matches the reply's id, hands the screen back, attaches the screenshot to the held
 * prompt, sends it and reopens the window. `turnedOff` ends a capture in flight. Separately,
 * "screen-tool-hide" and "screen-tool-show" fade the panel for the agent's own screenshot.
 */
#include "native/notch/ScreenCapture.h"

#include "common/crypto/random.h"
#include "native/notch/MessageFields.h"
#include "native/notch/Sentences.h"

namespace mirel::notch {

using namespace std::chrono_literals;

namespace {

// The gap between setting the panel's alpha to 0 and sending "screen-capture".
constexpr auto kCaptureAfterFade = 50ms;
// The gap after the fade before "screen-tool-ready" is answered.
constexpr auto kScreenToolReadyDelay = 100ms;
// Shows the panel again by itself in case "screen-tool-show" never comes.
constexpr auto kScreenToolRestore = 18s;

} // namespace

ScreenCapture::ScreenCapture(State& state, ScreenArbiter& screen, WidgetWindow window, Emit emit, PanelHost& panel,
    Scheduler& scheduler, std::function<int()> pointerDisplay)
    : state_(state)
    , screen_(screen)
    , window_(std::move(window))
    , emit_(std::move(emit))
    , panel_(panel)
    , pointerDisplay_(std::move(pointerDisplay))
    , later_(scheduler)
{
}

void ScreenCapture::addRoutes(InboundRoutes& routes)
{
    routes.add("screen-capture-result", [this](const nlohmann::json& message) { result(message); });
    routes.add("screen-tool-hide", [this](const nlohmann::json& message) { screenToolHide(message); });
    routes.add("screen-tool-show", [this](const nlohmann::json& message) { screenToolShow(message); });
}

void ScreenCapture::captureAndSend(nlohmann::json prompt)
{
    // A capture that cannot start would leave the tab waiting for ever,
    // and with it every tab, as one prompt at a time is the rule: the
    // prompt fails like a capture that brought no screenshot.
    auto fail = [this](const nlohmann::json& held) {
        state_.fileNotice.set(sentences::kCouldNotCaptureScreen);
        if (auto tabId = textField(held, "tabId"))
            failHeldPrompt(held, *tabId, sentences::kCouldNotCaptureScreen);
    };
    // A second prompt fails at once while a capture runs; the running capture's held prompt is
    // left alone.
    if (captureRequest_) {
        fail(prompt); // the running capture keeps its own prompt
        return;
    }
    capturePrompt_ = std::move(prompt);
    openWithScreenContext();
    // `openWithScreenContext` sets `captureRequest_` only when every check passes. For example, a
    // disabled window returns early, the request stays empty, and the held prompt is taken back
    // and failed.
    if (!captureRequest_ && capturePrompt_) {
        nlohmann::json held = std::move(*capturePrompt_);
        capturePrompt_.reset();
        fail(held);
    }
}

void ScreenCapture::failHeldPrompt(const nlohmann::json& prompt, const std::string& tabId, const std::string& error)
{
    // A prompt without an id has no reply to fail, so nothing happens.
    auto promptId = textField(prompt, "id");
    if (!promptId)
        return;
    std::string text = textField(prompt, "text").value_or("");
    state_.editChats([&](ChatTabs& chats) {
        chats.reply(*promptId, tabId, error, {}, true);
        if (auto* tab = chats.find(tabId))
            tab->draft = text;
    });
}

void ScreenCapture::openWithScreenContext()
{
    // `book` comes last, so the screen is booked only once every other check has passed, and a
    // refused check leaves no booking that would need releasing.
    if (!window_.enabled() || !state_.screenCaptureAllowed || !screen_.userHolds()
        || !screen_.book(ScreenHolder::Capture))
        return;
    std::string id = mirel::randomUuidText();
    std::string tabId = state_.chats().selected;
    int display = pointerDisplay_();
    captureRequest_ = id;
    state_.capturingScreen.set(true);
    screen_.take(ScreenHolder::Capture);
    window_.stepAside();
    panel_.setIgnoresMouseEvents(true);
    // Nothing is sent yet: `frame` sends this once the surface has retracted.
    captureAfterRetraction_
        = nlohmann::json{{"type", "screen-capture"}, {"id", id}, {"tabId", tabId}, {"display", display}};
}

void ScreenCapture::frame()
{
    // Called every frame; without a pending request it does nothing.
    if (!captureAfterRetraction_)
        return;
    // The surface has retracted: fade the panel out and let the desktop
    // take the screenshot once the fade is on screen.
    nlohmann::json capture = std::move(*captureAfterRetraction_);
    captureAfterRetraction_.reset();
    panel_.setAlpha(0);
    // The message is moved into the delayed work so it lives until the emit.
    later_.after(kCaptureAfterFade, [this, capture = std::move(capture)] { emit_(capture); });
}

void ScreenCapture::turnedOff()
{
    // Without a running capture, turning capture off changes nothing.
    if (!state_.capturingScreen)
        return;
    if (capturePrompt_) {
        if (auto tabId = textField(*capturePrompt_, "tabId"))
            failHeldPrompt(*capturePrompt_, *tabId, sentences::kScreenCaptureTurnedOff);
    }
    // Every piece of capture state is cleared and the booking released before the screen goes back
    // to the user.
    captureRequest_.reset();
    screen_.release(ScreenHolder::Capture);
    capturePrompt_.reset();
    captureAfterRetraction_.reset();
    state_.capturingScreen.set(false);
    screen_.giveBackToUser();
    panel_.setIgnoresMouseEvents(false);
}

void ScreenCapture::result(const nlohmann::json& message)
{
    auto id = textField(message, "id");
    // A result with no id or a different id is ignored, for example one arriving after `turnedOff`
    // cleared the request.
    if (!id || captureRequest_ != *id)
        return;
    captureRequest_.reset();
    screen_.release(ScreenHolder::Capture);
    state_.capturingScreen.set(false);
    screen_.giveBackToUser();
    // Moving out of an optional leaves it engaged, so the explicit reset is needed.
    auto prompt = std::move(capturePrompt_);
    capturePrompt_.reset();

    auto tabId = textField(message, "tabId");
    // For an unknown tab nothing is attached or failed, but the panel still shows and the window
    // reopens below.
    if (tabId && state_.chats().find(*tabId)) {
        if (auto path = textField(message, "path")) {
            // With no held prompt, the screenshot simply joins the tab's files.
            if (!prompt) {
                state_.editChats([&](ChatTabs& chats) { chats.find(*tabId)->files.emplace_back(*path); });
            } else {
                const ChatTab* tab = state_.chats().find(*tabId);
                auto promptId = textField(*prompt, "id");
                // The prompt goes out only if the tab is still waiting on this very prompt.
                if (tab->pending && promptId && tab->request == *promptId) {
                    // `operator[]` creates a missing "attachments" key as null, which becomes an
                    // empty array. An existing array keeps only its strings, so ["a", 3] becomes
                    // ["a"] before the path is appended.
                    auto& attachments = (*prompt)["attachments"];
                    if (!attachments.is_array()) {
                        attachments = nlohmann::json::array();
                    } else {
                        nlohmann::json texts = nlohmann::json::array();
                        for (const auto& item : attachments) {
                            if (item.is_string())
                                texts.push_back(item);
                        }
                        attachments = std::move(texts);
                    }
                    attachments.push_back(*path);
                    state_.editChats([&](ChatTabs& chats) { chats.find(*tabId)->sentFiles.emplace_back(*path); });
                    emit_(*prompt);
                }
                // Otherwise the tab stopped waiting meanwhile: the screenshot is dropped.
            }
            state_.fileNotice.set("");
        } else {
            // An error result without text falls back to the standard capture-failure sentence.
            std::string error = textField(message, "error").value_or(sentences::kCouldNotCaptureScreen);
            state_.fileNotice.set(error);
            if (prompt)
                failHeldPrompt(*prompt, *tabId, error);
        }
    }
    // Reached for every matching result, whether it succeeded, failed or was dropped.
    panel_.setAlpha(1);
    window_.open(true);
}

void ScreenCapture::screenToolHide(const nlohmann::json& message)
{
    // A hide request without an id gets no answer and no fade.
    auto id = textField(message, "id");
    if (!id)
        return;
    panel_.setAlpha(0);
    int display = pointerDisplay_(); // where the pointer is now, not when the answer leaves
    later_.after(kScreenToolReadyDelay, [this, id = *id, display] {
        emit_({{"type", "screen-tool-ready"}, {"id", id}, {"display", display}});
    });
    // Runs even when "screen-tool-show" came earlier, in which case alpha is already 1.
    later_.after(kScreenToolRestore, [this] { panel_.setAlpha(1); });
}

void ScreenCapture::screenToolShow(const nlohmann::json&)
{
    // The message's content is not read.
    panel_.setAlpha(1);
}

} // namespace mirel::notch

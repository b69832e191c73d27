/*
 * Turns the status item's press and release into dictation into the selected tab followed by a
 * send, and passes the desktop's voice messages to the voices. A press records the tab, its draft
 * and a new hold generation before dictation starts. A release ends the dictation and hands those
 * values to `sendWhenQuiet`, which either sends now or parks them in `released_` until
 * `voiceChanged` sees every flag of the voice clear.
 */
#include "native/notch/VoiceCoordination.h"

#include <utility>

#include "native/notch/Sentences.h"

namespace mirel::notch {

using namespace std::chrono_literals;

VoiceCoordination::VoiceCoordination(State& state, VoiceSystem& voices, WidgetWindow window, Scheduler& scheduler)
    : state_(state)
    , voice_(voices.shared())
    , previewVoice_(voices.preview())
    , window_(std::move(window))
    , later_(scheduler)
{
    // The listener can fire after this object is gone; the weak pointer and the flag cleared by
    // the destructor stop it from reaching freed members.
    voice_.state().changed.connect([this, alive = std::weak_ptr<bool>(alive_)] {
        if (auto living = alive.lock(); living && *living)
            voiceChanged();
    });
}

VoiceCoordination::~VoiceCoordination()
{
    *alive_ = false;
}

void VoiceCoordination::addRoutes(InboundRoutes& routes)
{
    routes.add("voice-result", [this](const nlohmann::json& message) { voiceResult(message); });
    routes.add("voice", [this](const nlohmann::json& message) { voiceCommand(message); });
}

void VoiceCoordination::hold(bool pressed)
{
    if (pressed) {
        if (!window_.enabled() || state_.anyPending() || voice_.state().active() || voice_.state().loading)
            return;
        window_.openFromMenu();
        if (!state_.selectedAgent() && !state_.agents.get().empty())
            state_.chooseAgent(state_.agents.get().front().id);
        if (!voice_.canDictate()) {
            voice_.state().setError(sentences::kEnableDictation);
            return;
        }
        holdingVoice_ = true;
        // Each press gets a new generation, so a parked release from an earlier hold no longer
        // matches and is dropped.
        ++holdGeneration_;
        // Read before `startVoice` so that the later comparison uses the draft as it stood at the
        // press.
        std::optional<std::string> tab = state_.chats().selected;
        std::string draft = state_.draft();
        state_.startVoice(false);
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
    if (voice_.state().loading)
        voice_.stop();
    else if (voice_.state().recording || voice_.state().processing)
        voice_.finishDictation(); // the current segment is still transcribed
    else
        voice_.stop();
    sendWhenQuiet({std::move(tab), std::move(draft), holdGeneration_});
}

bool VoiceCoordination::voiceQuiet() const
{
    const VoiceState& shown = voice_.state();
    return !(shown.recording || shown.conversation || shown.speaking || shown.processing || shown.loading);
}

void VoiceCoordination::voiceChanged()
{
    if (!released_ || !voiceQuiet())
        return;
    // Sent after the voice has finished announcing its change, not in the
    // middle of it.
    later_.after(0ms, [this] {
        if (released_ && voiceQuiet())
            sendWhenQuiet(*std::exchange(released_, std::nullopt));
    });
}

void VoiceCoordination::sendWhenQuiet(ReleasedHold released)
{
    if (!voiceQuiet()) {
        released_ = std::move(released);
        return;
    }
    released_.reset();
    // Nothing is sent when the tab changed, a newer hold began or is still held, or the voice
    // shows an error.
    if (!released.tab || *released.tab != state_.chats().selected || released.hold != holdGeneration_
        || holdingVoice_ || !voice_.state().error.empty())
        return;
    const ChatTab* held = state_.chats().find(*released.tab);
    if (!held || held->draft == released.draft)
        return; // nothing was dictated
    state_.send();
}

void VoiceCoordination::voiceResult(const nlohmann::json& message)
{
    voice_.remote().answer(message);
    previewVoice_.remote().answer(message);
}

void VoiceCoordination::voiceCommand(const nlohmann::json& message)
{
    voice_.command(message);
}

} // namespace mirel::notch

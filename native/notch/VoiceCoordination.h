#pragma once
// The widget's two voices as the controller coordinates them: the desktop's
// voice results reach both the chat's voice and the preview voice, its
// voice commands the chat's; and the push-to-talk hold of the menu's status
// item, which dictates into the current tab while held and sends what was
// dictated once every voice has gone quiet.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "native/notch/InboundRoutes.h"
#include "native/notch/Later.h"
#include "native/notch/State.h"
#include "native/notch/WidgetWindow.h"
#include "native/notch/voice/Voice.h"

namespace mirel::notch {

class VoiceCoordination {
public:
    // Push-to-talk opens `window` as the menu does.
    VoiceCoordination(State& state, VoiceSystem& voices, WidgetWindow window, Scheduler& scheduler);
    ~VoiceCoordination();
    VoiceCoordination(const VoiceCoordination&) = delete;
    VoiceCoordination& operator=(const VoiceCoordination&) = delete;

    // The status item pressed (true) or released (false) for push-to-talk.
    void hold(bool pressed);
    // Takes "voice-result" and "voice".
    void addRoutes(InboundRoutes& routes);

private:
    void voiceResult(const nlohmann::json& message);
    void voiceCommand(const nlohmann::json& message);
    // A released hold waits for every voice to go quiet, told by the
    // voice's own changes; then what it dictated is sent.
    struct ReleasedHold {
        std::optional<std::string> tab;
        std::string draft;
        std::uint64_t hold = 0;
    };
    void sendWhenQuiet(ReleasedHold released);
    void voiceChanged();
    bool voiceQuiet() const;

    State& state_;
    Voice& voice_;
    Voice& previewVoice_;
    WidgetWindow window_;
    Later later_;
    bool holdingVoice_ = false;
    std::optional<std::string> heldVoiceTab_;
    std::string heldVoiceDraft_;
    std::uint64_t holdGeneration_ = 0;
    std::optional<ReleasedHold> released_;
    // The voice outlives this object; its change listener checks this.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace mirel::notch

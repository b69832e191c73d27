#pragma once
// The chat's voice as the widget's state and views drive it: the sessions
// they start and end, the agent whose settings it follows, and the state
// they show. The voice object is the one implementation; holding this
// instead keeps the widget's model clear of the voice's parts and peers.

#include <functional>
#include <string>

#include "native/notch/WidgetRecords.h"
#include "native/notch/voice/VoiceState.h"

namespace mirel::notch {

class VoiceControl {
public:
    using TranscriptHandler = std::function<void(const std::string& text, bool send)>;

    virtual ~VoiceControl() = default;

    virtual VoiceState& state() = 0;
    virtual const VoiceState& state() const = 0;

    // A dictation (`chat` false) or a voice chat; each transcript goes to
    // `onTranscript`, with `send` true when it ends a spoken turn.
    virtual void start(bool chat, TranscriptHandler onTranscript) = 0;
    // Ends whatever runs and reports.
    virtual void stop() = 0;
    // The reply to a voice chat's turn: spoken, then listened on.
    virtual void reply(const std::string& text, bool failed) = 0;
    // Applies an agent's voice settings; the same settings again do nothing.
    virtual void useAgent(const AgentVoiceConfiguration& configuration) = 0;
    // The agent's settings, or empty ones before any agent.
    virtual const AgentVoiceConfiguration& configuration() const = 0;
    virtual bool canVoiceChat() const = 0;
    virtual bool canDictate() const = 0;
};

} // namespace mirel::notch

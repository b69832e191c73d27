#pragma once
// The widget's voice engine as the chat model sees it. This version is a
// stand-in that stays idle: it can neither dictate nor hold a voice chat,
// it keeps the agent's voice settings and its error text, and it answers no
// request of the page. The real engine replaces it behind the same members.

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "native/notch/Published.h"
#include "native/notch/WidgetRecords.h"

namespace mirel::notch {

class Voice {
public:
    // (trimmed transcript, send it as a prompt)
    using TranscriptHandler = std::function<void(const std::string& text, bool send)>;

    ChangeSignal changed;

    bool active() const { return recording || conversation || speaking || processing; }
    bool conversation = false;
    bool recording = false;
    bool loading = false;
    bool speaking = false;
    bool processing = false;

    const std::string& error() const { return error_; }
    void setError(std::string text);

    bool canVoiceChat() const { return false; }
    bool canDictate() const { return false; }

    // Starts nothing: the stand-in has no microphone or models.
    void start(bool chat, TranscriptHandler onTranscript);
    // Ends everything that runs; safe when nothing runs.
    void stop();
    void finishDictation();
    void refreshPermission() {}
    void reply(const std::string& text, bool failed);
    void useAgent(const AgentVoiceConfiguration& configuration);
    void remoteResult(const nlohmann::json& message);
    void command(const nlohmann::json& message);

    const AgentVoiceConfiguration& configuration() const { return configuration_; }

private:
    std::string error_;
    AgentVoiceConfiguration configuration_;
};

} // namespace mirel::notch

/*
 * Keeps the voice's error text and agent settings and clears its running flags; each method
 * returns without notifying `changed` when nothing would change.
 */
#include "native/notch/Voice.h"

namespace mirel::notch {

void Voice::setError(std::string text)
{
    if (text == error_)
        return;
    error_ = std::move(text);
    changed.notify();
}

void Voice::start(bool, TranscriptHandler) {}

void Voice::stop()
{
    // Taken before the flags clear; `loading` is not part of `active()`, so it is checked
    // separately.
    bool wasRunning = active() || loading;
    conversation = recording = loading = speaking = processing = false;
    if (wasRunning)
        changed.notify();
}

void Voice::finishDictation()
{
    stop();
}

void Voice::reply(const std::string& text, bool failed)
{
    if (!conversation)
        return;
    if (failed) {
        stop();
        setError(text);
    }
}

void Voice::useAgent(const AgentVoiceConfiguration& configuration)
{
    if (configuration == configuration_)
        return;
    stop();
    configuration_ = configuration;
    changed.notify();
}

void Voice::remoteResult(const nlohmann::json&) {}

void Voice::command(const nlohmann::json&) {}

} // namespace mirel::notch

// Remote audio through the desktop: the `voice-api` request, its table of
// requests in flight, the 180 s time-out and the matching `voice-result`.
// Each of the three endings (answer, time-out, stop) first removes the
// entry and resumes the caller only if it found one, so every request ends
// exactly once and is withdrawn at most once.

#include <chrono>

#include "common/crypto/random.h"
#include "native/notch/Sentences.h"
#include "native/notch/voice/Voice.h"

namespace mirel::notch {

namespace {

constexpr std::chrono::milliseconds kRemoteTimeout{180'000};

} // namespace

void Voice::audioRequest(const std::string& action, nlohmann::json values, Done<nlohmann::json> done)
{
    std::string id = mirel::randomUuidText();
    pendingRemote_[id] = std::move(done);
    nlohmann::json message = values.is_object() ? std::move(values) : nlohmann::json::object();
    // The values go in first, so these three always win.
    message["type"] = "voice-api";
    message["id"] = id;
    message["action"] = action;
    system_.peers().emit(message);
    std::weak_ptr<bool> alive = alive_;
    system_.peers().scheduler->after(kRemoteTimeout, [this, alive, id] {
        if (auto living = alive.lock(); !living || !*living)
            return;
        auto entry = pendingRemote_.find(id);
        if (entry == pendingRemote_.end())
            return; // answered or withdrawn
        auto waiting = std::move(entry->second);
        pendingRemote_.erase(entry);
        system_.peers().emit({{"type", "voice-cancel"}, {"id", id}});
        waiting(tl::make_unexpected(VoiceError::voice(5, sentences::kAudioProviderNoAnswer)));
    });
}

void Voice::remoteResult(const nlohmann::json& message)
{
    auto id = message.find("id");
    if (id == message.end() || !id->is_string())
        return;
    auto entry = pendingRemote_.find(id->get<std::string>());
    if (entry == pendingRemote_.end())
        return; // late, withdrawn, or the other instance's
    auto waiting = std::move(entry->second);
    pendingRemote_.erase(entry);
    auto error = message.find("error");
    if (error != message.end() && error->is_string()) {
        waiting(tl::make_unexpected(VoiceError::voice(5, error->get<std::string>())));
        return;
    }
    waiting(message);
}

} // namespace mirel::notch

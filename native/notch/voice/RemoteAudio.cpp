// Remote audio through the desktop: the `voice-api` request, its table of
// requests in flight, the 180 s time-out and the matching `voice-result`.
// Each of the three endings (answer, time-out, stop) first removes the
// entry and resumes the caller only if it found one, so every request ends
// exactly once and is withdrawn at most once.

#include <chrono>

#include "common/crypto/random.h"
#include "native/notch/Sentences.h"
#include "native/notch/voice/RemoteAudio.h"

namespace mirel::notch {

namespace {

constexpr std::chrono::milliseconds kRemoteTimeout{180'000};

} // namespace

RemoteAudio::RemoteAudio(Emit emit, Scheduler* scheduler)
    : emit_(std::move(emit))
    , scheduler_(scheduler)
{
}

RemoteAudio::~RemoteAudio()
{
    *alive_ = false;
}

void RemoteAudio::request(const std::string& action, nlohmann::json values, Done done)
{
    std::string id = mirel::randomUuidText();
    pending_[id] = std::move(done);
    nlohmann::json message = values.is_object() ? std::move(values) : nlohmann::json::object();
    // The values go in first, so these three always win.
    message["type"] = "voice-api";
    message["id"] = id;
    message["action"] = action;
    emit_(message);
    std::weak_ptr<bool> alive = alive_;
    scheduler_->after(kRemoteTimeout, [this, alive, id] {
        if (auto living = alive.lock(); !living || !*living)
            return;
        auto entry = pending_.find(id);
        if (entry == pending_.end())
            return; // answered or withdrawn
        auto waiting = std::move(entry->second);
        pending_.erase(entry);
        emit_({{"type", "voice-cancel"}, {"id", id}});
        waiting(tl::make_unexpected(VoiceError::voice(5, sentences::kAudioProviderNoAnswer)));
    });
}

void RemoteAudio::answer(const nlohmann::json& message)
{
    auto id = message.find("id");
    if (id == message.end() || !id->is_string())
        return;
    auto entry = pending_.find(id->get<std::string>());
    if (entry == pending_.end())
        return; // late, withdrawn, or the other instance's
    auto waiting = std::move(entry->second);
    pending_.erase(entry);
    auto error = message.find("error");
    if (error != message.end() && error->is_string()) {
        waiting(tl::make_unexpected(VoiceError::voice(5, error->get<std::string>())));
        return;
    }
    waiting(message);
}

void RemoteAudio::withdrawAll()
{
    // Taken out first: a caller resumed here may send a request of its own.
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& [id, done] : pending) {
        emit_({{"type", "voice-cancel"}, {"id", id}});
        done(tl::make_unexpected(VoiceError::cancellation()));
    }
}

} // namespace mirel::notch

#pragma once
// Audio work the desktop's page runs for a voice object (the omni model's
// transcription and speech): one `voice-api` request per piece, answered by
// the page's `voice-result`, withdrawn by a stop, or failed after 180 s.
// Main thread only.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "native/notch/Emit.h"
#include "native/notch/Scheduler.h"
#include "native/notch/voice/VoiceError.h"

namespace mirel::notch {

class RemoteAudio {
public:
    using Done = std::function<void(tl::expected<nlohmann::json, VoiceError>)>;

    RemoteAudio(Emit emit, Scheduler* scheduler);
    ~RemoteAudio();
    RemoteAudio(const RemoteAudio&) = delete;
    RemoteAudio& operator=(const RemoteAudio&) = delete;

    // Sends `values` as a request for `action`; `done` runs once with the
    // answer, the page's error, a cancellation or the time-out.
    void request(const std::string& action, nlohmann::json values, Done done);
    // A `voice-result`; one that names no request of this object is not
    // its own (or came late) and is ignored.
    void answer(const nlohmann::json& message);
    // Withdraws every request in flight: the page hears a `voice-cancel`
    // for each, its caller a cancellation.
    void withdrawAll();
    std::size_t pending() const { return pending_.size(); }

private:
    Emit emit_;
    Scheduler* scheduler_;
    std::map<std::string, Done> pending_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace mirel::notch

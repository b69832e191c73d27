#pragma once
// The widget's dictation and read-aloud on the local omni model: a
// `voice-api` message becomes one "transcribe" or "speech" request through
// the model client, answered with exactly one `voice-result`.

#include <string>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "src/model_service/model_request.h"
#include "src/notch/notch.h"
#include "src/shell/app.h"

namespace mirel_desktop_lib::local_audio {

// What the voice requests take: the model service, and the widget's channel
// that their results go back on.
struct VoiceRoom {
    ModelService model;
    notch::Notch& notch;
};

// The service request for a `voice-api` message: exactly the keys "action",
// "audio", "audioRequestID", "model", "text", "voice" (null when the message
// lacks one), or the sentence the widget gets instead.
[[nodiscard]] tl::expected<nlohmann::json, std::string> audio_request(const nlohmann::json& message);

// The `voice-result` for the message's id (null when absent): the result
// object with "type" and "id" set on top, or the failure form with "error".
nlohmann::json voice_result(const nlohmann::json& id, const tl::expected<nlohmann::json, std::string>& outcome);

// Serves one `voice-api` message and always sends one `voice-result`.
void serve_local_audio(const VoiceRoom& room, const shell::AppHandle& app, const nlohmann::json& message);

// The handler of "voice-api" registered with the notch channel: serves the
// message on a task of its own, so the reader keeps reading and a later
// "voice-cancel" can overtake it.
void on_voice_api(const VoiceRoom& room, const shell::AppHandle& app, const nlohmann::json& message);

} // namespace mirel_desktop_lib::local_audio

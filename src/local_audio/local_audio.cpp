#include "src/local_audio/local_audio.h"

#include "src/agent_tools/omni_model.h"
#include "src/model_service/model_request.h"
#include "src/model_service/runtime.h"
#include "src/notch/notch.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::local_audio {

namespace {

namespace text = mirel_desktop_lib::sentences;
using nlohmann::json;

json field_or_null(const json& message, const char* key)
{
    if (!message.is_object())
        return nullptr;
    auto it = message.find(key);
    return it == message.end() ? json(nullptr) : *it;
}

bool is_string(const json& value, std::string_view expected)
{
    return value.is_string() && value.get_ref<const std::string&>() == expected;
}

} // namespace

tl::expected<json, std::string> audio_request(const json& message)
{
    json model = field_or_null(message, "model");
    json action = field_or_null(message, "action");
    // The model is checked first: a message wrong in both gets its sentence.
    if (!is_string(model, agent_tools::kOmniModel))
        return tl::make_unexpected(std::string(text::kChooseAudioModel));
    if (!is_string(action, "transcribe") && !is_string(action, "speech"))
        return tl::make_unexpected(std::string(text::kUnsupportedAudioOperation));
    return json{
        {"action", action},
        {"model", model},
        {"audio", field_or_null(message, "audio")},
        {"text", field_or_null(message, "text")},
        {"voice", field_or_null(message, "voice")},
        // The widget's id is the cancel key, so its `voice-cancel` reaches this request.
        {"audioRequestID", field_or_null(message, "id")},
    };
}

json voice_result(const json& id, const tl::expected<json, std::string>& outcome)
{
    // A result that is neither an object nor null never comes for these two
    // actions; it is answered as a failure rather than passed on in a shape
    // the widget cannot read.
    if (outcome && (outcome->is_object() || outcome->is_null())) {
        json answer = outcome->is_object() ? *outcome : json::object();
        answer["type"] = "voice-result";
        answer["id"] = id;
        return answer;
    }
    std::string error = outcome ? std::string(text::kNoResult) : outcome.error();
    return {{"type", "voice-result"}, {"id", id}, {"error", std::move(error)}};
}

void serve_local_audio(const VoiceRoom& room, const shell::AppHandle& app, const json& message)
{
    json id = field_or_null(message, "id");
    tl::expected<json, std::string> outcome = audio_request(message).and_then(
        [&](const json& request) { return run_model_request(room.model, app, request); });
    // The widget gives up on its own time-out when this send fails.
    (void)notch::send_to_notch(app, room.notch, voice_result(id, outcome));
}

void on_voice_api(const VoiceRoom& room, const shell::AppHandle& app, const json& message)
{
    // A task that cannot be started is dropped: the widget's own time limit
    // reports the request as unanswered.
    (void)app->tasks().spawn(
        [room, app, message] { serve_local_audio(room, app, message); }, shell::TaskRuntime::Lane::Long);
}

} // namespace mirel_desktop_lib::local_audio

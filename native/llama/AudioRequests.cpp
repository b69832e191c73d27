/*
 * Builds the JSON bodies for speech and transcription requests and checks what comes back. Each
 * failure returns a fixed sentence as the error. Speech text must not be blank and must be at most
 * 8000 bytes, with voice "female" (the default) or "male". Speech answers must be non-empty,
 * within the size cap, of even length and labelled with a 24000 rate; they are returned
 * base64-encoded. Recordings pass only as strict base64 whose data starts with a RIFF/WAVE header.
 */
#include "native/llama/AudioRequests.h"

#include <cstring>

#include "common/encoding/base64.h"
#include "common/text/utf8.h"
#include "native/llama/Sentences.h"

namespace mirel::llama {

namespace {

constexpr std::size_t kMaxSpeechTextBytes = 8000;
constexpr std::size_t kMaxRecordingCharacters = 6'000'000;
constexpr std::size_t kWavHeaderBytes = 44;

} // namespace

tl::expected<nlohmann::json, std::string> speechBody(const Request& request)
{
    const std::string voice = request.voice.value_or("female");
    // The size limit counts bytes, not characters, so multi-byte text reaches it sooner.
    if (!request.text || isBlank(*request.text) || request.text->size() > kMaxSpeechTextBytes
        || (voice != "female" && voice != "male"))
        return tl::make_unexpected(std::string(sentences::kInvalidSpeechRequest));
    return nlohmann::json{{"input", *request.text}, {"voice", voice}, {"response_format", "pcm"},
        {"temperature", 0.4}, {"repeat_penalty", 1.2}};
}

tl::expected<nlohmann::json, std::string> speechResult(
    const std::string& body, const std::optional<std::string>& contentType)
{
    // Even length because the samples are 16-bit: an odd byte count cannot be whole samples.
    if (body.empty() || body.size() > kMaxSpeechBytes || body.size() % 2 != 0 || !contentType
        || contentType->find("rate=24000") == std::string::npos)
        return tl::make_unexpected(std::string(sentences::kUnsupportedSpeechAudio));
    return nlohmann::json{{"audio", base64Encode(std::string_view(body))}};
}

bool isAcceptedRecording(const std::string& audio)
{
    // The length is checked before decoding, so oversized input is never decoded.
    if (audio.size() > kMaxRecordingCharacters)
        return false;
    auto data = base64DecodeStrict(audio);
    // Needs at least a 44-byte header, then checks only "RIFF" at byte 0 and "WAVE" at byte 8;
    // bytes 4 to 7 are not examined.
    return data && data->size() >= kWavHeaderBytes && std::memcmp(data->data(), "RIFF", 4) == 0
        && std::memcmp(data->data() + 8, "WAVE", 4) == 0;
}

tl::expected<nlohmann::json, std::string> transcriptionBody(const Request& request)
{
    if (!request.audio || !isAcceptedRecording(*request.audio))
        return tl::make_unexpected(std::string(sentences::kInvalidRecording));
    // Sends the base64 text as received, not the decoded bytes.
    nlohmann::json audioPart{{"type", "input_audio"}, {"input_audio", {{"data", *request.audio}, {"format", "wav"}}}};
    return nlohmann::json{{"messages",
                               {{{"role", "system"}, {"content", sentences::kTranscriptionPrompt}},
                                   {{"role", "user"}, {"content", nlohmann::json::array({audioPart})}}}},
        {"max_tokens", 1024}, {"temperature", 0}, {"stream", false}};
}

} // namespace mirel::llama

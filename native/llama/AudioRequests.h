#pragma once
// The speech and transcription actions' side of the server link: request
// checks, the bodies sent, and the checks of the speech audio that comes back.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "native/llama/Request.h"

namespace mirel::llama {

// The largest speech answer accepted: 16 MiB of 16-bit samples.
inline constexpr std::size_t kMaxSpeechBytes = 16'777'216;

// The body for "/v1/audio/speech", or "Invalid speech request.".
[[nodiscard]] tl::expected<nlohmann::json, std::string> speechBody(const Request& request);

// The result {"audio": base64} of a speech answer, or "The model returned
// unsupported speech audio." unless the body is non-empty, at most 16 MiB,
// of even length, and its content type holds "rate=24000".
[[nodiscard]] tl::expected<nlohmann::json, std::string> speechResult(
    const std::string& body, const std::optional<std::string>& contentType);

// True for a recording the service accepts: standard base64 of at most
// 6,000,000 characters whose data holds at least 44 bytes and starts as a
// RIFF/WAVE file. Nothing else of the WAV file is examined.
bool isAcceptedRecording(const std::string& audio);

// The body for "/v1/chat/completions" that transcribes, or "Invalid recording.".
[[nodiscard]] tl::expected<nlohmann::json, std::string> transcriptionBody(const Request& request);

} // namespace mirel::llama

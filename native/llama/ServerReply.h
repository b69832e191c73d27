#pragma once
// How the inference server's answers are read: the JSON object of a 200
// answer, and the sentence of any other. Pure functions over the body, so
// that hostile answers can be fed to them without a server.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace mirel::llama {

// The body of a 200 answer as a JSON object; "Invalid local model response."
// for anything else (also a body nested too deeply to be handled safely).
[[nodiscard]] tl::expected<nlohmann::json, std::string> replyObject(std::string_view body);

// The capacity sentence for a server message about an overflowing context;
// any other message unchanged.
std::string conversationErrorMessage(const std::string& message);

// The server's own words in an error answer: its "error"."message".
std::optional<std::string> serverOwnMessage(std::string_view body);

// The sentence for a non-200 answer of the server: its "error"."message",
// or a general sentence, through conversationErrorMessage.
std::string serverErrorMessage(std::string_view body);

// The sentence for a non-200 answer to a speech request: for a server that
// has no speech route (404), that the model cannot speak, followed by the
// server's words; else as serverErrorMessage.
std::string speechRefusalMessage(int status, std::string_view body);

// The sentence for a failed transcription (`message` as the server's
// answer made it): for a server that takes no audio, that the model cannot
// listen, followed by the server's words; any other message unchanged.
std::string transcriptionRefusalMessage(const std::string& message);

} // namespace mirel::llama

#pragma once
// How the inference server's answers are read: the JSON object of a 200
// answer, and the sentence of any other. Pure functions over the body, so
// that hostile answers can be fed to them without a server.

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

// The sentence for a non-200 answer of the server: its "error"."message",
// or a general sentence, through conversationErrorMessage.
std::string serverErrorMessage(std::string_view body);

} // namespace mirel::llama

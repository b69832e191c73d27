#pragma once
// The chat action's side of the server link: the checks of the request, the
// body sent to "/v1/chat/completions", and the result made of the reply.
// Pure functions, so every shape can be tested without a server.

#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "native/llama/Request.h"

namespace mirel::llama {

// Turns one attached image (a data address) into the form sent to the model.
using ImagePreparer = std::function<tl::expected<std::string, std::string>(const std::string& dataAddress)>;

// The request body, or the sentence of the first failing check.
[[nodiscard]] tl::expected<nlohmann::json, std::string> chatBody(const Request& request, const ImagePreparer& prepareImage);

// The action's result from the server's reply.
[[nodiscard]] tl::expected<nlohmann::json, std::string> chatResult(
    const Request& request, const nlohmann::json& reply, std::int64_t contextSize);

// The text of a chat completion's first choice; fails with "The model
// returned an empty answer. Please try again." when there is none or it is blank.
[[nodiscard]] tl::expected<std::string, std::string> answer(const nlohmann::json& reply);

} // namespace mirel::llama

#pragma once
// One request line of the local model channel.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace mirel::llama {

struct Message {
    std::string role;
    std::string content;
};

struct Request {
    std::string action;
    std::optional<std::string> model;
    std::optional<std::int64_t> contextSize;
    std::optional<std::vector<Message>> messages;
    std::optional<std::string> responseSchemaJSON;
    std::optional<std::string> messagesJSON;
    std::optional<std::string> toolsJSON;
    std::optional<std::vector<std::string>> images;
    std::optional<std::int64_t> mediaMessageIndex;
    std::optional<std::string> audio;
    std::optional<std::string> text;
    std::optional<std::string> voice;
};

// Decodes one line. Keys are matched exactly, unknown keys are ignored, and
// null counts as absent; anything else fails with a description of the
// problem.
[[nodiscard]] tl::expected<Request, std::string> decodeRequest(std::string_view line);

} // namespace mirel::llama

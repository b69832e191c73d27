#pragma once
// One round with the local model as the tool loop sees it: the request
// object it sends, and what it reads from the answer (the assistant message,
// the final text, the context use reported to the page).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "src/agent_tools/omni_model.h"

namespace mirel_desktop_lib::agent_tools {

// The model check at the start of a turn.
[[nodiscard]] tl::expected<void, std::string> check_chat_model(std::string_view model);

struct ChatRound {
    std::optional<std::string> conversation_id;
    std::string model;
    std::string messages_json; // compact text of the transcript
    std::string tools_json; // compact text of the tool pack, made once per turn
    std::vector<std::string> images; // data URLs
    std::size_t media_message_index = 0;
};

// The "chat" request line of one round. The conversation id is also the
// audio request id, under which closing the conversation cancels it.
nlohmann::json chat_request(const ChatRound& round);

// The answer's "message" object, which must have the role "assistant".
[[nodiscard]] tl::expected<const nlohmann::json*, std::string> assistant_message(const nlohmann::json& result);

// The final reply of an answer without tool calls: its "content" when that is
// a text with a character other than Unicode white space, unchanged.
[[nodiscard]] tl::expected<std::string, std::string> reply_text(const nlohmann::json& message);

// The payload of the page event "context-usage" for an answer that reports
// its usage, or nothing (no conversation, no usable "usage"/"contextSize").
std::optional<nlohmann::json> context_usage_payload(
    const nlohmann::json& result, const std::optional<std::string>& conversation_id, std::string_view model);

} // namespace mirel_desktop_lib::agent_tools

/*
 * Builds the "chat" request line for one round of the tool loop and reads the local model's answer
 * to it. A turn starts with check_chat_model, which accepts only kOmniModel. chat_request then
 * turns a ChatRound into the request. From the result, assistant_message locates the assistant
 * message, from which reply_text takes the final text. Separately, context_usage_payload takes the
 * usage figures for the page. Each failure is returned as a fixed sentence, not thrown.
 */
#include "src/agent_tools/model_round.h"

#include "common/json/fields.h"

#include <cstdint>

#include "common/text/utf8.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::agent_tools {

namespace {

using nlohmann::json;

using mirel::json_fields::findMember;
using mirel::json_fields::nonNegativeInteger;

// A missing id becomes JSON null rather than an empty string or an absent key, so both id fields
// are always present in the request.
json optional_text(const std::optional<std::string>& text)
{
    return text ? json(*text) : json(nullptr);
}

} // namespace

tl::expected<void, std::string> check_chat_model(std::string_view model)
{
    if (model != kOmniModel)
        return tl::make_unexpected(std::string(sentences::kChooseLocalModel));
    return {};
}

json chat_request(const ChatRound& round)
{
    return json{
        {"action", "chat"},
        {"conversationID", optional_text(round.conversation_id)},
        {"audioRequestID", optional_text(round.conversation_id)},
        {"model", round.model},
        {"messagesJSON", round.messages_json},
        {"toolsJSON", round.tools_json},
        {"images", round.images},
        {"mediaMessageIndex", static_cast<std::uint64_t>(round.media_message_index)},
    };
}

tl::expected<const json*, std::string> assistant_message(const json& result)
{
    const json* message = findMember(result, "message");
    // A missing "message", a missing "role", or any role other than the text "assistant" all give
    // the same error.
    const json* role = message == nullptr ? nullptr : findMember(*message, "role");
    if (role == nullptr || *role != "assistant")
        return tl::make_unexpected(std::string(sentences::kInvalidModelResponse));
    // The pointer points into `result`, so it is only valid while `result` lives.
    return message;
}

tl::expected<std::string, std::string> reply_text(const json& message)
{
    const json* content = findMember(message, "content");
    // The is_string test must come before get_ref, which throws on other types; content that is
    // present but only white space counts as no text.
    if (content == nullptr || !content->is_string() || mirel::isBlank(content->get_ref<const std::string&>()))
        return tl::make_unexpected(std::string(sentences::kModelReturnedNoText));
    return content->get<std::string>();
}

std::optional<json> context_usage_payload(
    const json& result, const std::optional<std::string>& conversation_id, std::string_view model)
{
    // Usage is only reported for a conversation, since the payload is keyed by its id.
    if (!conversation_id)
        return std::nullopt;
    const json* usage = findMember(result, "usage");
    // The token count comes from "usage.total_tokens" and the limit from the top-level
    // "contextSize". For example, 1200 tokens with a contextSize of 8192 gives tokens 1200 and
    // limit 8192, while a negative or missing value on either side gives nothing.
    auto tokens = usage == nullptr ? std::nullopt : nonNegativeInteger(findMember(*usage, "total_tokens"));
    auto limit = nonNegativeInteger(findMember(result, "contextSize"));
    if (!tokens || !limit)
        return std::nullopt;
    return json{{"conversationId", *conversation_id}, {"limit", *limit}, {"model", model}, {"tokens", *tokens}};
}

} // namespace mirel_desktop_lib::agent_tools

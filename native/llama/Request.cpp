/*
 * Turns one line of the local model channel into a Request. The line must parse as a JSON object
 * with a string "action". Each optional key is then read in a fixed order through readInto, which
 * stops at the first failure, so the error returned always describes the earliest bad key in that
 * order.
 */
#include "native/llama/Request.h"

#include <nlohmann/json.hpp>

#include "common/json/fields.h"
#include "native/llama/JsonText.h"

namespace mirel::llama {

namespace fields = json_fields;

namespace {

// Fails when the value is not an array or any element is not an object, and on the first element
// missing a string "role" or "content". An empty array gives an empty list.
[[nodiscard]] fields::Read<std::vector<Message>> asMessages(const nlohmann::json& value, std::string_view key)
{
    if (!value.is_array())
        return tl::make_unexpected(fields::wrongType(key, "an array of messages"));
    std::vector<Message> out;
    for (const auto& element : value) {
        if (!element.is_object())
            return tl::make_unexpected(fields::wrongType(key, "an array of messages"));
        auto role = fields::required(element, "role", fields::asString);
        if (!role)
            return tl::make_unexpected(role.error());
        auto content = fields::required(element, "content", fields::asString);
        if (!content)
            return tl::make_unexpected(content.error());
        out.push_back({std::move(*role), std::move(*content)});
    }
    return out;
}

// Assigns an optional member, or records the first failure.
template <typename Target, typename Reader>
void readInto(const nlohmann::json& object, const char* key, Reader reader, Target& target, std::string& failure)
{
    // Once one key has failed, the later keys are not read, so the first failure is the one
    // reported.
    if (!failure.empty())
        return;
    auto value = fields::optional(object, key, reader);
    if (value)
        target = std::move(*value);
    else
        failure = value.error();
}

} // namespace

tl::expected<Request, std::string> decodeRequest(std::string_view line)
{
    auto parsed = parseJsonText(line);
    if (!parsed)
        return tl::make_unexpected("The request is not valid JSON: " + parsed.error());
    const nlohmann::json& object = *parsed;
    if (!object.is_object())
        return tl::make_unexpected(std::string("The request is not a JSON object."));

    Request request;
    // "action" is the only required key; it is checked before any optional key.
    auto action = fields::required(object, "action", fields::asString);
    if (!action)
        return tl::make_unexpected(action.error());
    request.action = std::move(*action);

    std::string failure;
    // The order of these calls decides which error is reported when several keys are wrong.
    readInto(object, "model", fields::asString, request.model, failure);
    readInto(object, "contextSize", fields::asInt64, request.contextSize, failure);
    readInto(object, "messages", asMessages, request.messages, failure);
    readInto(object, "responseSchemaJSON", fields::asString, request.responseSchemaJSON, failure);
    readInto(object, "messagesJSON", fields::asString, request.messagesJSON, failure);
    readInto(object, "toolsJSON", fields::asString, request.toolsJSON, failure);
    readInto(object, "images", fields::asStringArray, request.images, failure);
    readInto(object, "mediaMessageIndex", fields::asInt64, request.mediaMessageIndex, failure);
    readInto(object, "audio", fields::asString, request.audio, failure);
    readInto(object, "text", fields::asString, request.text, failure);
    readInto(object, "voice", fields::asString, request.voice, failure);
    if (!failure.empty())
        return tl::make_unexpected(failure);
    return request;
}

} // namespace mirel::llama

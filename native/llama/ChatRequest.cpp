/*
 * Builds a chat completion request body from a Request and turns the server's reply into a result.
 * chatBody checks the history, taken from typed messages or raw JSON, attaches images to one user
 * turn, and adds fixed sampling settings plus either tools or a response schema. chatResult
 * branches on the same tools and schema fields, so it reads the reply in the mode the body asked
 * for.
 */
#include "native/llama/ChatRequest.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "common/text/utf8.h"
#include "native/llama/JsonText.h"
#include "native/llama/Sentences.h"

namespace mirel::llama {

namespace {

using Json = nlohmann::json;

tl::unexpected<std::string> failure(const char* sentence)
{
    return tl::make_unexpected(std::string(sentence));
}

template <std::size_t N>
bool oneOf(std::string_view value, const std::array<std::string_view, N>& allowed)
{
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

constexpr std::array<std::string_view, 3> kMessageRoles{"system", "user", "assistant"};
constexpr std::array<std::string_view, 4> kHistoryRoles{"system", "user", "assistant", "tool"};

// A missing or non-string role gives an empty string, which no role list contains, so such entries
// are refused.
std::string roleOf(const Json& entry)
{
    auto role = entry.find("role");
    return role != entry.end() && role->is_string() ? role->get<std::string>() : std::string();
}

[[nodiscard]] tl::expected<Json, std::string> history(const Request& request)
{
    // Typed messages allow 1 to 100 entries, the last from the user, and no tool role. Raw JSON
    // history allows up to 120 objects, may include tool turns and need not end with a user turn.
    if (!request.messagesJSON) {
        const auto& messages = request.messages ? *request.messages : std::vector<Message>{};
        if (messages.empty() || messages.size() > 100 || messages.back().role != "user")
            return failure(sentences::kInvalidChatMessages);
        Json list = Json::array();
        for (const auto& message : messages) {
            if (!oneOf(message.role, kMessageRoles))
                return failure(sentences::kInvalidChatMessages);
            list.push_back({{"role", message.role}, {"content", message.content}});
        }
        return list;
    }
    // A parse failure gives a discarded value, which is not an array, so it is refused like any
    // other bad history.
    auto list = parseJsonOrDiscarded(*request.messagesJSON);
    if (!list.is_array() || list.empty() || list.size() > 120)
        return failure(sentences::kInvalidChatHistory);
    for (const auto& entry : list) {
        if (!entry.is_object() || !oneOf(roleOf(entry), kHistoryRoles))
            return failure(sentences::kInvalidChatHistory);
    }
    return list;
}

[[nodiscard]] tl::expected<void, std::string> attachImages(const Request& request, Json& list, const ImagePreparer& prepareImage)
{
    if (!request.images || request.images->empty())
        return {};
    const auto& images = *request.images;
    const auto count = static_cast<std::int64_t>(list.size());
    // Images go to the last message unless an index is given. With three messages and no index,
    // they attach to index 2.
    const std::int64_t index = request.mediaMessageIndex.value_or(count - 1);
    if (images.size() > 4 || index < 0 || index >= count)
        return failure(sentences::kInvalidImageAttachments);
    Json& target = list[static_cast<std::size_t>(index)];
    if (target.empty() || roleOf(target) != "user")
        return failure(sentences::kInvalidImageAttachments);

    // The former text becomes the first part, and each prepared image follows as an image_url
    // part. Content is replaced only after every image is prepared, so a preparer failure leaves
    // the entry unchanged.
    auto former = target.find("content");
    Json parts = Json::array();
    parts.push_back({{"type", "text"},
        {"text", former != target.end() && former->is_string() ? former->get<std::string>() : std::string()}});
    for (const auto& image : images) {
        auto prepared = prepareImage(image);
        if (!prepared)
            return tl::make_unexpected(prepared.error());
        parts.push_back({{"type", "image_url"}, {"image_url", {{"url", std::move(*prepared)}}}});
    }
    target["content"] = std::move(parts);
    return {};
}

Json usageOf(const Json& reply)
{
    auto usage = reply.find("usage");
    return usage != reply.end() ? *usage : Json::object();
}

} // namespace

tl::expected<std::string, std::string> answer(const Json& reply)
{
    auto choices = reply.find("choices");
    // Any missing or wrongly typed step from choices[0] down to its message content, or blank
    // content, counts as an empty answer.
    if (choices == reply.end() || !choices->is_array() || choices->empty() || !(*choices)[0].is_object())
        return failure(sentences::kEmptyAnswer);
    auto message = (*choices)[0].find("message");
    if (message == (*choices)[0].end() || !message->is_object())
        return failure(sentences::kEmptyAnswer);
    auto content = message->find("content");
    if (content == message->end() || !content->is_string() || isBlank(content->get_ref<const std::string&>()))
        return failure(sentences::kEmptyAnswer);
    return content->get<std::string>();
}

tl::expected<Json, std::string> chatBody(const Request& request, const ImagePreparer& prepareImage)
{
    auto list = history(request);
    if (!list)
        return tl::make_unexpected(list.error());
    if (auto attached = attachImages(request, *list, prepareImage); !attached)
        return tl::make_unexpected(attached.error());

    // Fixed sampling: up to 2048 tokens at temperature 0, a repeat penalty of 1.1 over the last
    // 256 tokens, and no streaming.
    Json body{{"messages", std::move(*list)}, {"max_tokens", 2048}, {"temperature", 0}, {"repeat_penalty", 1.1},
        {"repeat_last_n", 256}, {"stream", false}};
    // Tools take precedence. When both tools and a response schema are given, the schema is not
    // used.
    if (request.toolsJSON) {
        auto tools = parseJsonOrDiscarded(*request.toolsJSON);
        // Allows 1 to 128 tool definitions, each of them an object. Their contents are passed on
        // unchecked.
        if (!tools.is_array() || tools.empty() || tools.size() > 128
            || !std::all_of(tools.begin(), tools.end(), [](const Json& tool) { return tool.is_object(); }))
            return failure(sentences::kInvalidToolDefinitions);
        body["tools"] = std::move(tools);
        body["parallel_tool_calls"] = false;
    } else if (request.responseSchemaJSON) {
        auto parsed = parseJsonText(*request.responseSchemaJSON);
        if (!parsed)
            return tl::make_unexpected("The response schema is not valid JSON: " + parsed.error());
        Json schema = std::move(*parsed);
        // A scalar such as 42 parses as JSON but is refused as a schema.
        if (!schema.is_object() && !schema.is_array())
            return tl::make_unexpected(std::string("The response schema is not valid JSON: it is not an object or an array."));
        body["response_format"] = {{"type", "json_schema"}, {"schema", std::move(schema)}};
    }
    return body;
}

tl::expected<Json, std::string> chatResult(const Request& request, const Json& reply, std::int64_t contextSize)
{
    // With tools, the whole assistant message is returned without checking its content, so a
    // message without text still succeeds.
    if (request.toolsJSON) {
        auto choices = reply.find("choices");
        if (choices == reply.end() || !choices->is_array() || choices->empty() || !(*choices)[0].is_object())
            return failure(sentences::kInvalidToolResponse);
        auto message = (*choices)[0].find("message");
        if (message == (*choices)[0].end() || !message->is_object() || roleOf(*message) != "assistant")
            return failure(sentences::kInvalidToolResponse);
        return Json{{"message", *message}, {"usage", usageOf(reply)}, {"contextSize", contextSize}};
    }

    auto text = answer(reply);
    if (!text)
        return tl::make_unexpected(text.error());
    if (request.responseSchemaJSON) {
        auto parsed = parseJsonOrDiscarded(*text);
        if (!parsed.is_object())
            return failure(sentences::kIncompleteResponse);
        // A string "answer" member is returned on its own, even for raw history and without usage.
        // For example, {"answer":"hi"} gives the JSON string "hi".
        auto plain = parsed.find("answer");
        if (plain != parsed.end() && plain->is_string())
            return *plain;
        auto tool = parsed.find("tool");
        auto arguments = parsed.find("arguments");
        // Otherwise the text must name a tool with an object of arguments, and the raw text is
        // then returned as an ordinary answer would be.
        if (tool == parsed.end() || !tool->is_string() || arguments == parsed.end() || !arguments->is_object())
            return failure(sentences::kInvalidToolRequest);
    }
    // Raw-history requests get usage and the context size alongside the text. Typed requests get
    // the bare text.
    if (request.messagesJSON)
        return Json{{"text", *text}, {"usage", usageOf(reply)}, {"contextSize", contextSize}};
    return Json(*text);
}

} // namespace mirel::llama

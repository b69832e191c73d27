/*
 * Turns the tool_calls list of a model message into ToolCall values and keeps the limits on calls
 * and rounds. parse_tool_calls checks the list shape and count, then parse_one checks each
 * element's id, type, function name and argument text. The argument text is parsed into an object
 * only after it is validated and its nesting bounded. The first bad element fails the whole list,
 * and ids must be unique within one message. accept_tool_calls returns a running total that the
 * caller passes back in on the next round.
 */
#include "src/agent_tools/tool_calls.h"

#include "common/failure.h"
#include "common/json/fields.h"

#include <string_view>
#include <unordered_set>

#include "src/sentences.h"

namespace mirel_desktop_lib::agent_tools {

namespace {

using mirel::json_fields::findMember;

using nlohmann::json;

// Deepest nesting of arrays and objects in a text that is known to be JSON;
// brackets inside strings do not count.
std::size_t nesting_depth(std::string_view text)
{
    // depth is unsigned. Because the text was already accepted as JSON, its brackets balance and
    // depth never drops below zero.
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char byte = text[i];
        if (inString) {
            // A backslash skips the next byte, so an escaped quote does not end the string. In
            // "a\"[" the bracket stays inside the string.
            if (byte == '\\')
                ++i;
            else if (byte == '"')
                inString = false;
            continue;
        }
        if (byte == '"') {
            inString = true;
        } else if (byte == '[' || byte == '{') {
            // Each opening bracket raises depth, and deepest keeps the peak; for {"a":[1]} the
            // result is 2.
            if (++depth > deepest)
                deepest = depth;
        } else if (byte == ']' || byte == '}') {
            --depth;
        }
    }
    return deepest;
}

[[nodiscard]] tl::expected<ToolCall, std::string> parse_one(const json& element, std::unordered_set<std::string>& seenIds)
{
    const json* id = findMember(element, "id");
    // The id must be a non-empty text of at most kMaxToolCallIdBytes bytes.
    if (id == nullptr || !id->is_string() || id->get_ref<const std::string&>().empty()
        || id->get_ref<const std::string&>().size() > kMaxToolCallIdBytes)
        return mirel::fail(sentences::kInvalidToolCallId);
    // insert reports false on a repeat, so a second call with the same id fails the whole list.
    if (!seenIds.insert(id->get<std::string>()).second)
        return mirel::fail(sentences::kInvalidToolCall);

    const json* type = findMember(element, "type");
    if (type == nullptr || *type != "function")
        return mirel::fail(sentences::kInvalidToolCall);

    const json* function = findMember(element, "function");
    const json* name = function == nullptr ? nullptr : findMember(*function, "name");
    // A missing function member also ends here, reported as an invalid name.
    if (name == nullptr || !name->is_string())
        return mirel::fail(sentences::kInvalidToolName);

    // function is known to be present here, because name was found inside it.
    const json* argumentText = findMember(*function, "arguments");
    // The arguments arrive as JSON text and are limited in bytes before any parsing.
    if (argumentText == nullptr || !argumentText->is_string()
        || argumentText->get_ref<const std::string&>().size() > kMaxToolArgumentTextBytes)
        return mirel::fail(sentences::kInvalidToolArguments);
    const std::string& text = argumentText->get_ref<const std::string&>();
    // accept() walks the text without building a value, so the depth can be
    // bounded before anything recursive touches it.
    if (!json::accept(text))
        return mirel::fail(sentences::kInvalidToolArgumentJson);
    if (nesting_depth(text) > kMaxToolArgumentNesting)
        return mirel::fail(sentences::kInvalidToolArguments);
    // Parses with exceptions off. accept already passed, so a value results, and an array or
    // scalar fails the object check next.
    json arguments = json::parse(text, nullptr, false);
    if (!arguments.is_object())
        return mirel::fail(sentences::kInvalidToolArguments);

    return ToolCall{id->get<std::string>(), name->get<std::string>(), std::move(arguments)};
}

} // namespace

tl::expected<std::vector<ToolCall>, std::string> parse_tool_calls(const json& message)
{
    std::vector<ToolCall> calls;
    const json* toolCalls = findMember(message, "tool_calls");
    // An absent or null tool_calls means a reply without calls: an empty list, not an error.
    if (toolCalls == nullptr || toolCalls->is_null())
        return calls;
    if (!toolCalls->is_array())
        return mirel::fail(sentences::kInvalidLocalToolCalls);
    // The count is checked before any element is parsed.
    if (toolCalls->size() > kMaxToolCalls)
        return mirel::fail(sentences::kTooManyLocalToolCalls);

    std::unordered_set<std::string> seenIds;
    for (const json& element : *toolCalls) {
        auto call = parse_one(element, seenIds);
        if (!call)
            return tl::make_unexpected(std::move(call.error()));
        calls.push_back(std::move(*call));
    }
    return calls;
}

tl::expected<std::size_t, std::string> accept_tool_calls(std::size_t total_so_far, std::size_t calls)
{
    // Checking calls alone first keeps both terms at or below the limit when total_so_far came
    // from an earlier return, so the sum cannot wrap.
    if (calls > kMaxToolCalls || total_so_far + calls > kMaxToolCalls)
        return mirel::fail(sentences::kToolLimitReached);
    // The caller passes this new total back in on the next round.
    return total_so_far + calls;
}

tl::expected<void, std::string> check_round_limit(int rounds_made)
{
    // Fails once rounds_made reaches kRoundLimit, so only the counts 0 to kRoundLimit minus 1
    // pass.
    if (rounds_made >= kRoundLimit)
        return mirel::fail(sentences::kToolLimitReached);
    return {};
}

} // namespace mirel_desktop_lib::agent_tools

#include "native/llama/ServerReply.h"

#include <algorithm>

#include "native/llama/JsonText.h"
#include "native/llama/Messages.h"

namespace mirel::llama {

tl::expected<nlohmann::json, std::string> replyObject(std::string_view body)
{
    auto parsed = parseJsonOrDiscarded(body);
    if (!parsed.is_object())
        return tl::make_unexpected(std::string(messages::kInvalidResponse));
    return parsed;
}

std::string conversationErrorMessage(const std::string& message)
{
    std::string lower = message;
    std::transform(lower.begin(), lower.end(), lower.begin(),
        [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    if (lower.find("context") == std::string::npos)
        return message;
    for (const char* word : {"exceed", "too long", "limit", "full", "maximum"}) {
        if (lower.find(word) != std::string::npos)
            return messages::kCapacityReached;
    }
    return message;
}

std::string serverErrorMessage(std::string_view body)
{
    auto parsed = parseJsonOrDiscarded(body);
    std::string message = messages::kCouldNotProcess;
    if (parsed.is_object()) {
        auto error = parsed.find("error");
        if (error != parsed.end() && error->is_object()) {
            auto text = error->find("message");
            if (text != error->end() && text->is_string())
                message = text->get<std::string>();
        }
    }
    return conversationErrorMessage(message);
}

} // namespace mirel::llama

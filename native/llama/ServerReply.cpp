/*
 * Turns the inference server's response bodies into either a JSON object or a sentence for the
 * user. replyObject and serverOwnMessage both parse through parseJsonOrDiscarded.
 * serverErrorMessage chains serverOwnMessage into conversationErrorMessage. speechRefusalMessage
 * and transcriptionRefusalMessage add the special cases for speech and audio.
 */
#include "native/llama/ServerReply.h"

#include <algorithm>

#include "native/llama/JsonText.h"
#include "native/llama/Sentences.h"

namespace mirel::llama {

tl::expected<nlohmann::json, std::string> replyObject(std::string_view body)
{
    auto parsed = parseJsonOrDiscarded(body);
    if (!parsed.is_object())
        return tl::make_unexpected(std::string(sentences::kInvalidModelResponse));
    return parsed;
}

std::string conversationErrorMessage(const std::string& message)
{
    std::string lower = message;
    // Lowercases only the ASCII A-Z bytes, independent of locale; every other byte, including
    // UTF-8 sequences, passes through unchanged.
    std::transform(lower.begin(), lower.end(), lower.begin(),
        [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    // Both conditions are needed: "context" and an overflow word. "token limit reached" contains
    // "limit" but no "context", so it is returned unchanged.
    if (lower.find("context") == std::string::npos)
        return message;
    for (const char* word : {"exceed", "too long", "limit", "full", "maximum"}) {
        if (lower.find(word) != std::string::npos)
            return sentences::kCapacityReached;
    }
    return message;
}

std::optional<std::string> serverOwnMessage(std::string_view body)
{
    auto parsed = parseJsonOrDiscarded(body);
    if (!parsed.is_object())
        return std::nullopt;
    auto error = parsed.find("error");
    if (error == parsed.end() || !error->is_object())
        return std::nullopt;
    auto text = error->find("message");
    if (text == error->end() || !text->is_string())
        return std::nullopt;
    return text->get<std::string>();
}

std::string serverErrorMessage(std::string_view body)
{
    // The general sentence also passes through conversationErrorMessage. So a parsed message such
    // as "the context is full" becomes the capacity sentence, while "Invalid API Key" comes back
    // as it is.
    return conversationErrorMessage(serverOwnMessage(body).value_or(sentences::kCouldNotProcess));
}

std::string speechRefusalMessage(int status, std::string_view body)
{
    // A server without a speech route answers it as an unknown path.
    if (status != 404)
        return serverErrorMessage(body);
    auto own = serverOwnMessage(body);
    // For a 404, the server's own message, if any, is appended to the cannot-speak sentence. A
    // body without one gives the bare sentence.
    return own ? sentences::cannotSpeak(*own) : std::string(sentences::kCannotSpeak);
}

std::string transcriptionRefusalMessage(const std::string& message)
{
    // A server whose model has no audio projector refuses the recording
    // with these words.
    if (message.find("audio input is not supported") == std::string::npos)
        return message;
    return sentences::cannotListen(message);
}

} // namespace mirel::llama

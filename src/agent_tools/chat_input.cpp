/*
 * Validates the conversation the page sends before the chat command uses it, and decides whether a
 * prompt asks about the screen by plain substring search over a fixed list of phrases.
 */
#include "src/agent_tools/chat_input.h"

#include <array>

#include "common/text/utf8.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::agent_tools {

namespace {

// Matched as substrings of the lower-cased prompt, so "on my screens" also matches, while the bare
// word "screen" does not. New phrases must be written in lower case or they can never match.
constexpr std::array<std::string_view, 11> kScreenPhrases{
    "on my screen",
    "on the screen",
    "on screen",
    "onscreen",
    "on-screen",
    "can you see",
    "you can see",
    "look at my screen",
    "look at the screen",
    "screenshot",
    "see my screen",
};

bool is_known_role(std::string_view role)
{
    return role == "user" || role == "assistant" || role == "system";
}

} // namespace

tl::expected<void, std::string> check_conversation(const std::vector<Message>& messages)
{
    std::size_t bytes = 0;
    for (const Message& message : messages)
        bytes += message.content.size();
    // The size checks come first. An empty or oversized list therefore reports
    // kConversationTooLarge even when its roles are also wrong, and an empty list never reaches
    // messages.back().
    if (messages.empty() || messages.size() > kMaxMessages || bytes > kMaxConversationBytes)
        return tl::make_unexpected(std::string(sentences::kConversationTooLarge));
    if (messages.back().role != "user")
        return tl::make_unexpected(std::string(sentences::kInvalidMessageRoles));
    for (const Message& message : messages) {
        if (!is_known_role(message.role))
            return tl::make_unexpected(std::string(sentences::kInvalidMessageRoles));
    }
    return {};
}

bool is_screen_question(std::string_view prompt)
{
    std::string lowered = mirel::toLowerCaseFull(prompt);
    for (std::string_view phrase : kScreenPhrases) {
        if (lowered.find(phrase) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace mirel_desktop_lib::agent_tools

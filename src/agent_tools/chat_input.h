#pragma once
// The checks the chat command makes of the conversation the page sends, and
// its test whether the new prompt asks about the screen.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace mirel_desktop_lib::agent_tools {

struct Message {
    std::string role;
    std::string content;
};

inline constexpr std::size_t kMaxMessages = 100;
inline constexpr std::size_t kMaxConversationBytes = 100'000;

// 1 to 100 messages whose contents hold at most 100,000 bytes together (roles
// are not counted); then every role "user", "assistant" or "system" (exact
// bytes) and the last one "user".
[[nodiscard]] tl::expected<void, std::string> check_conversation(const std::vector<Message>& messages);

// Whether the prompt, lower-cased with the full Unicode mapping, contains one
// of the phrases that ask about the screen ("on my screen", "screenshot", …).
bool is_screen_question(std::string_view prompt);

} // namespace mirel_desktop_lib::agent_tools

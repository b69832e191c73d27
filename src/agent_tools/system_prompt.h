#pragma once
// The system message and transcript of a chat turn, made from explicit
// inputs: the conversation, the turn's tools and the wall-clock time, so the
// text is the same for the same inputs.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/agent_tools/chat_input.h"
#include "src/agent_tools/tool_definitions.h"

namespace mirel_desktop_lib::agent_tools {

// The system messages' contents joined by blank lines, the identity, and
// when there are tools: the tool guidance with the time, the Gmail workflow
// (gmail_search and gmail_read offered), the Calendar presentation (a
// calendar_ tool offered) and the tool access text.
std::string system_text(
    const std::vector<Message>& messages, const ToolDefinitions& tools, std::chrono::system_clock::time_point now);

// [{"role": "system", "content": system_text}, then every message whose role
// is not "system", in order]. The last entry is the user's new message.
nlohmann::json build_transcript(
    const std::vector<Message>& messages, const ToolDefinitions& tools, std::chrono::system_clock::time_point now);

// The text appended to the user's message when the first screenshot of a
// screen question failed.
std::string capture_failed_note(std::string_view failure);

// Appends `note` to the "content" of `message` (a content that is not a text
// counts as empty).
void append_to_content(nlohmann::json& message, std::string_view note);

// When no image reaches the model in this turn: appends the no-image note to
// the transcript's first entry if it is the system message.
void add_no_image_note(nlohmann::json& transcript);

} // namespace mirel_desktop_lib::agent_tools

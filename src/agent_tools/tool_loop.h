#pragma once
// One chat turn with the local model: the turn is prepared once, then each
// round sends the whole transcript, reads the answer and either ends with its
// text or runs the tools it asks for and goes round again. At most 9 requests
// and 8 tool calls per turn.
//
// Everything outside the loop is reached through ToolLoopPeers, so the loop
// is the same code whether the desktop wires it to the local model client
// and the page, or a test scripts the answers round by round.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "src/agent_tools/chat_input.h"
#include "src/agent_tools/tool_calls.h"
#include "src/agent_tools/tool_definitions.h"
#include "src/agent_tools/tool_pack.h"

namespace mirel_desktop_lib::agent_tools {

struct ToolLoopInput {
    std::vector<Message> messages; // oldest first; the last is the user's new prompt
    ToolDefinitions tools; // never empty for a chat turn: calculate is always offered
    std::string model;
    // The agent whose answering session holds this message's attachments.
    std::optional<std::string> session_key;
    // The chat tab: the cancel key of every request and the page's key for
    // `context-usage`.
    std::optional<std::string> conversation_id;
    bool screen_question = false;
};

struct ToolLoopPeers {
    using Failable = tl::expected<void, std::string>;

    // One request to the local model service: the reply's "result" or a sentence.
    std::function<tl::expected<nlohmann::json, std::string>(const nlohmann::json& request)> model_request;
    // "Conversation closed." once the tab has been closed.
    std::function<Failable()> check_conversation_open;
    // The `context-usage` event; a failed emission is not the turn's concern.
    std::function<void(const nlohmann::json& payload)> emit_context_usage;
    // The switches as they read now; read again for every call.
    std::function<AccessFlags()> access;
    // The data URLs of the image attachments of the session `session_key`.
    std::function<std::vector<std::string>(const std::string& session_key)> session_images;
    // One screenshot of the display under the pointer, as a data URL.
    std::function<tl::expected<std::string, std::string>()> capture_screen;
    // A Gmail or Calendar call whose switch is on.
    std::function<tl::expected<nlohmann::json, std::string>(const ToolCall& call, const ToolDefinitions& tools)>
        google_tool;
    // The wall clock of the time in the system message.
    std::function<std::chrono::system_clock::time_point()> now;
};

// The reply text exactly as the model wrote it, or the one sentence that
// ended the turn.
[[nodiscard]] tl::expected<std::string, std::string> run_tool_loop(const ToolLoopInput& input, const ToolLoopPeers& peers);

} // namespace mirel_desktop_lib::agent_tools

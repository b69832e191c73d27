#pragma once
// What a chat turn sends before its first round: the transcript with the
// system message, the images of the user's new message (attachments of the
// answering session, or a first screenshot for a screen question) and the
// tool pack's text, made once per turn.

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/agent_tools/tool_loop.h"

namespace mirel_desktop_lib::agent_tools {

struct TurnState {
    nlohmann::json transcript; // the first entry is the system message
    std::vector<std::string> images; // data URLs, all of the message at media_message_index
    std::size_t media_message_index = 0;
    std::string tools_json;
    std::size_t tool_call_total = 0;
    // At most one screenshot per turn, whether it worked or not.
    bool screenshot_requested = false;
};

// Never fails: a missing session gives no images and a failed first
// screenshot becomes a note to the model in the user's message.
TurnState prepare_turn(const ToolLoopInput& input, const ToolLoopPeers& peers);

} // namespace mirel_desktop_lib::agent_tools

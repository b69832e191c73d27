#pragma once
// The tool loop as the desktop runs it: the model requests go through the
// local model client, context use to the page, screenshots through the
// widget, attachments from the answering session of the agent.

#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "src/agent_tools/google/google_room.h"
#include "src/agent_tools/tool_loop.h"
#include "src/attachments/sessions.h"
#include "src/connections/connections.h"
#include "src/model_service/model_request.h"
#include "src/notch/access.h"
#include "src/screen_tool/screen_room.h"
#include "src/shell/app.h"

namespace mirel_desktop_lib {

// What a chat turn takes: the model service, the switches of the widget's
// menu, the Google connections, the chat tabs' attachment sessions, the
// screen tool and the Google tools.
struct ChatRoom {
    ModelService model;
    const global_access::Access& access;
    connections::Connections& connections;
    attachment_sessions::Sessions& sessions;
    screen_tool::ScreenRoom screen;
    agent_tools::GoogleRoom google;
};

// The loop's peers for one turn of `conversation_id` (the cancel key of its
// model requests and the key of its open-conversation checks).
agent_tools::ToolLoopPeers desktop_tool_loop_peers(
    const ChatRoom& room, const shell::AppHandle& app, std::optional<std::string> conversation_id);

[[nodiscard]] tl::expected<std::string, std::string> run_tool_loop(
    const ChatRoom& room, const shell::AppHandle& app, const agent_tools::ToolLoopInput& input);

} // namespace mirel_desktop_lib

/*
 * Builds the tool loop's peers for one desktop chat turn and runs the loop with them. Each peer is
 * a lambda holding a copy of the ChatRoom, whose reference members still point into the long-lived
 * states, plus the app handle where it needs one. The conversation id is taken by value and
 * captured as an owned string, so the peers do not depend on the caller's input staying alive.
 * run_tool_loop only pairs the input with these peers.
 */
#include "src/program/desktop_tool_loop.h"

#include <chrono>

#include "src/agent_tools/google/google_tool.h"
#include "src/attachments/sessions.h"
#include "src/model_service/model_request.h"
#include "src/notch/access.h"
#include "src/screen_tool/capture_screen_tool.h"

namespace mirel_desktop_lib {

namespace {

using nlohmann::json;

// Keeps only attachments whose media type starts with "image/", each turned into a data URL, in
// the order the session returns them; an agent with no attachments gives an empty list.
std::vector<std::string> session_images(attachment_sessions::Sessions& sessions, const std::string& agent_id)
{
    // Copied out under the sessions lock; the data URLs are made after it.
    auto attachments = attachment_sessions::session_attachments(sessions, agent_id);
    std::vector<std::string> images;
    for (const auto& attachment : attachments)
        if (attachment.media_type.starts_with("image/"))
            images.push_back(attachments::image_data_url(attachment));
    return images;
}

} // namespace

agent_tools::ToolLoopPeers desktop_tool_loop_peers(
    const ChatRoom& room, const shell::AppHandle& app, std::optional<std::string> conversation_id)
{
    return agent_tools::ToolLoopPeers{
        .model_request = [room, app](const json& request) { return run_model_request(room.model, app, request); },
        .check_conversation_open =
            [room, conversation_id]() {
                // An absent conversation id is passed on as nullopt, not as an empty string view.
                return check_conversation_open(room.model.closed,
                    conversation_id ? std::optional<std::string_view>(*conversation_id) : std::nullopt);
            },
        // The page may be gone; the turn goes on without its gauge.
        .emit_context_usage = [app](const json& payload) { (void)app->emit_event("context-usage", payload); },
        .access =
            [room] {
                const auto& access = room.access;
                // The three switches are read one by one, each with its own atomic load, at the
                // moment the loop asks, so a later flip in the widget's menu is seen by the next
                // call.
                return agent_tools::AccessFlags{
                    .screen = access.screen.load(), .gmail = access.gmail.load(), .calendar = access.calendar.load()};
            },
        .session_images = [room](const std::string& agent_id) { return session_images(room.sessions, agent_id); },
        .capture_screen = [room, app] { return screen_tool::capture_screen_tool(room.screen, app); },
        .google_tool =
            [room, app, conversation_id](const agent_tools::ToolCall& call, const agent_tools::ToolDefinitions& tools) {
                return agent_tools::execute_google_tool(
                    room.google, app, call.name, call.arguments, tools, conversation_id);
            },
        .now = [] { return std::chrono::system_clock::now(); },
    };
}

tl::expected<std::string, std::string> run_tool_loop(
    const ChatRoom& room, const shell::AppHandle& app, const agent_tools::ToolLoopInput& input)
{
    // input.conversation_id is copied into the peers here, because desktop_tool_loop_peers takes
    // it by value.
    return agent_tools::run_tool_loop(input, desktop_tool_loop_peers(room, app, input.conversation_id));
}

} // namespace mirel_desktop_lib

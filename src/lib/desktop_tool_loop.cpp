/*
 * Connects the generic agent tool loop to this app. desktop_tool_loop_peers fills ToolLoopPeers
 * with callbacks that each capture the app handle, and run_tool_loop hands them, with the input,
 * to agent_tools::run_tool_loop. The callbacks look up app state only when the loop calls them, so
 * each sees the state of that moment.
 */
#include "src/lib/desktop_tool_loop.h"

#include <chrono>

#include "src/agent_tools/google_tool.h"
#include "src/attachments/sessions.h"
#include "src/lib/model_request.h"
#include "src/notch/access.h"
#include "src/screen_tool/capture_screen_tool.h"

namespace mirel_desktop_lib {

namespace {

using nlohmann::json;
namespace agent_tools = mirel::agent_tools;

// Keeps only attachments whose media type starts with "image/", in the order the session returns
// them, as data URLs; the result is empty when the agent has none.
std::vector<std::string> session_images(const mirel::shell::AppHandle& app, const std::string& agent_id)
{
    // Copied out under the sessions lock; the data URLs are made after it.
    auto attachments = attachment_sessions::session_attachments(app->state<attachment_sessions::Sessions>(), agent_id);
    std::vector<std::string> images;
    for (const auto& attachment : attachments)
        if (attachment.media_type.starts_with("image/"))
            images.push_back(mirel::attachments::image_data_url(attachment));
    return images;
}

} // namespace

agent_tools::ToolLoopPeers desktop_tool_loop_peers(
    const mirel::shell::AppHandle& app, std::optional<std::string> conversation_id)
{
    // Designated initialisers must follow the member order of ToolLoopPeers.
    return agent_tools::ToolLoopPeers{
        .model_request = [app](const json& request) { return run_model_request(app->state<Runtime>(), app, request); },
        .check_conversation_open =
            [app, conversation_id]() {
                // The string_view points into the lambda's own copy of the id, which lives as long
                // as the callback.
                return check_conversation_open(app,
                    conversation_id ? std::optional<std::string_view>(*conversation_id) : std::nullopt);
            },
        // The page may be gone; the turn goes on without its gauge.
        .emit_context_usage = [app](const json& payload) { (void)app->emitEvent("context-usage", payload); },
        .access =
            [app] {
                // The three flags are loaded one by one, so together they are not one snapshot.
                auto& access = app->state<global_access::Access>();
                return agent_tools::AccessFlags{
                    .screen = access.screen.load(), .gmail = access.gmail.load(), .calendar = access.calendar.load()};
            },
        .session_images = [app](const std::string& agent_id) { return session_images(app, agent_id); },
        .capture_screen = [app] { return screen_tool::capture_screen_tool(app); },
        .google_tool = [](const agent_tools::ToolCall& call,
                           const agent_tools::ToolDefinitions& tools) {
            return agent_tools::execute_google_tool(call.name, call.arguments, tools);
        },
        .now = [] { return std::chrono::system_clock::now(); },
    };
}

tl::expected<std::string, std::string> run_tool_loop(
    const mirel::shell::AppHandle& app, const agent_tools::ToolLoopInput& input)
{
    // Fresh peers are made for each run, bound to this input's conversation id.
    return agent_tools::run_tool_loop(input, desktop_tool_loop_peers(app, input.conversation_id));
}

} // namespace mirel_desktop_lib

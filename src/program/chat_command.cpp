#include "src/program/chat_command.h"

#include "src/sentences.h"

#include <optional>
#include <string>
#include <vector>

#include "src/agent_tools/chat_input.h"
#include "src/agent_tools/tool_pack.h"
#include "src/attachments/attachments.h"
#include "src/attachments/sessions.h"
#include "src/connections/connection_snapshot.h"
#include "src/model_service/model_request.h"
#include "src/notch/access.h"
#include "src/program/desktop_tool_loop.h"
#include "src/repetition/repetition_guard.h"
#include "src/shell/app.h"
#include "src/shell/screen_access.h"

namespace mirel_desktop_lib {

namespace {

using nlohmann::json;
namespace agent_tools = mirel_desktop_lib::agent_tools;

// The arguments as the page sent them, their shapes already checked.
struct ChatArguments {
    std::string model;
    std::vector<agent_tools::Message> messages;
    std::optional<std::vector<std::string>> tool_packs;
    struct Context {
        std::string agent_id;
        std::string conversation_id;
    };
    std::optional<Context> context;
    std::optional<std::vector<std::string>> files; // the media configuration
};

ChatArguments read_chat_arguments(const shell::Arguments& args)
{
    ChatArguments read;
    read.model = args.string("model");
    for (const json& message : args["messages"])
        read.messages.push_back({message.at("role").get<std::string>(), message.at("content").get<std::string>()});
    if (const json& packs = args["toolPacks"]; !packs.is_null())
        read.tool_packs = packs.get<std::vector<std::string>>();
    if (const json& context = args["conversationContext"]; !context.is_null()) {
        read.context = ChatArguments::Context{
            context.at("agentId").get<std::string>(), context.at("conversationId").get<std::string>()};
    }
    if (const json& media = args["mediaConfig"]; !media.is_null()) {
        auto files = media.find("files");
        read.files = files != media.end() ? files->get<std::vector<std::string>>() : std::vector<std::string>{};
    }
    return read;
}

agent_tools::AccessFlags read_access(const global_access::Access& access)
{
    return {.screen = access.screen.load(), .gmail = access.gmail.load(), .calendar = access.calendar.load()};
}

[[nodiscard]] tl::expected<agent_tools::ToolDefinitions, std::string> choose_tools(
    const ChatRoom& room, const std::optional<std::vector<std::string>>& tool_packs)
{
    agent_tools::ToolPackInputs inputs{.access = read_access(room.access), .tool_packs = tool_packs};
    // Connections is left alone unless a Google service is switched on.
    if (agent_tools::needs_connection_snapshot(inputs.access)) {
        auto snapshot = connections::connection_snapshot(room.connections);
        // A keyring that cannot be reached, or does not answer in time,
        // holds no connection this turn could use: the chat goes on without
        // the Google tools. Any other failure (a damaged record) still ends
        // the turn with its sentence.
        if (snapshot)
            inputs.snapshot = std::move(snapshot->connections);
        else if (snapshot.error() != sentences::kAllowKeychainAccess
            && snapshot.error() != sentences::kKeyringDidNotAnswer)
            return tl::make_unexpected(snapshot.error());
    }
    // The preflight opens a display connection; only worth it when the
    // switch would let the tool through.
    inputs.screen_recording_granted = inputs.access.screen && shell::screen_capture_allowed();
    return agent_tools::build_tool_pack(inputs);
}

} // namespace

shell::Answer chat(const ChatRoom& room, const shell::CommandCall& call, const shell::Arguments& arguments)
{
    const auto& app = call.app;
    ChatArguments args = read_chat_arguments(arguments);

    if (auto checked = agent_tools::check_conversation(args.messages); !checked)
        return tl::make_unexpected(checked.error());
    std::optional<std::string_view> conversation_id;
    if (args.context)
        conversation_id = args.context->conversation_id;
    if (auto open = check_conversation_open(room.model.closed, conversation_id); !open)
        return tl::make_unexpected(open.error());
    // Taken before any attachment text joins the message: only the user's
    // own words decide whether the turn is about the screen.
    const std::string prompt = args.messages.back().content;

    auto tools = choose_tools(room, args.tool_packs);
    if (!tools)
        return tl::make_unexpected(tools.error());

    // Held until the command ends, however it ends; its destructor ends the
    // session.
    std::optional<attachment_sessions::SessionGuard> session;
    if (args.context && args.files) {
        auto attachments = attachments::check_attachments(*args.files);
        if (!attachments)
            return tl::make_unexpected(attachments.error());
        args.messages.back().content += attachments::wrap_attachment_text(*attachments);
        auto started = attachment_sessions::start_response_session(room.sessions,
            args.context->agent_id, {std::move(*args.files), std::move(*attachments)});
        if (!started)
            return tl::make_unexpected(started.error());
        session.emplace(std::move(*started));
    }

    agent_tools::ToolLoopInput input{
        .messages = std::move(args.messages),
        .tools = std::move(*tools),
        .model = std::move(args.model),
        .screen_question = agent_tools::is_screen_question(prompt),
    };
    if (args.context) {
        input.session_key = args.context->agent_id;
        input.conversation_id = args.context->conversation_id;
    }
    auto reply = run_tool_loop(room, app, input);
    if (!reply)
        return tl::make_unexpected(reply.error());
    if (auto screened = repetition::check_reply_repetition(*reply); !screened)
        return tl::make_unexpected(screened.error());
    return json(std::move(*reply));
}

} // namespace mirel_desktop_lib

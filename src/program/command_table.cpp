#include "src/program/command_table.h"

#include <exception>
#include <unistd.h>

#include "common/json/json_lines.h"

#include "src/connections/sign_in/google_command_handlers.h"
#include "src/plugins/catalog.h"
#include "src/plugins/downloads.h"
#include "src/program/chat_command.h"
#include "src/program/inline_commands.h"
#include "src/program/model_commands.h"
#include "src/program/summarize_conversation.h"
#include "src/sentences.h"
#include "src/skills/skill_commands.h"
#include "src/updates/update_commands.h"

namespace mirel_desktop_lib {

namespace {

using shell::Answer;
using shell::Arguments;
using shell::CommandCall;
using shell::Shape;

using Handler = CommandSpec::Handler;

// Binds a handler to the room (the states) it takes: the command's call and
// arguments follow the room.
template <typename Room, typename Function>
Handler with_room(Room room, Function handler)
{
    return [room, handler](const CommandCall& call, const Arguments& args) { return handler(room, call, args); };
}

} // namespace

std::vector<CommandSpec> make_command_table(const DesktopStates& states)
{
    using R = CommandSpec::Runs;
    Shape text = Shape::string();
    Shape message = Shape::record({{"role", text}, {"content", text}});
    Shape conversationContext = Shape::record({{"agentId", text}, {"conversationId", text}});
    Shape mediaConfig = Shape::record({{"files", Shape::list(text), false}});

    // The rooms, each with the states its commands take.
    const ModelService model = states.model_service();
    const ChatRoom chat_room{
        model, *states.access, *states.connections, *states.sessions, states.screen_room(), states.google_room()};
    const updates::UpdateRoom update_room{*states.updates, *states.activity, *states.notch};
    ClosedConversations& closed = *states.closed_conversations;
    Runtime& runtime = *states.runtime;
    activity::Activity& activity = *states.activity;
    connections::Connections& connections = *states.connections;
    notch::Notch& notch = *states.notch;
    plugins::Downloads& downloads = *states.downloads;

    return {
        {"chat", R::LongTask,
            {{"model", text}, {"messages", Shape::list(message)},
                {"toolPacks", Shape::list(text).or_null(), true},
                {"conversationContext", conversationContext.or_null(), true},
                {"mediaConfig", mediaConfig.or_null(), true}},
            with_room(chat_room, chat)},
        {"summarize_conversation", R::LongTask,
            {{"model", text}, {"conversationId", text}, {"source", text}, {"budget", Shape::unsigned_integer()}},
            with_room(model, summarize_conversation)},
        {"close_conversation", R::Inline, {{"conversationId", text}},
            [&closed, &runtime](const CommandCall&, const Arguments& args) {
                return close_conversation(closed, runtime, args);
            }},
        {"runtime_status", R::Task, {},
            [model](const CommandCall& call, const Arguments&) { return runtime_status(model, call); }},
        {"download_model", R::LongTask, {{"model", text}}, with_room(model, download_model)},
        {"remove_model", R::Task, {{"model", text}}, with_room(model, remove_model)},
        {"configure_model", R::LongTask,
            {{"model", text}, {"contextSize", Shape::unsigned32().or_null(), true}, {"load", Shape::boolean()}},
            with_room(model, configure_model)},
        {"cancel_model_operation", R::Inline, {},
            [&runtime](const CommandCall&, const Arguments&) { return cancel_model_operation(runtime); }},
        {"notch_message", R::Inline, {{"message", Shape::any()}},
            [&notch](const CommandCall& call, const Arguments& args) { return notch_message(notch, call, args); },
            true},
        {"update_check", R::Task, {},
            [update_room](const CommandCall& call, const Arguments&) { return updates::update_check(update_room, call); }},
        {"update_download", R::LongTask, {},
            [update_room](const CommandCall& call, const Arguments&) {
                return updates::update_download(update_room, call);
            }},
        {"update_install", R::LongTask, {},
            [update_room](const CommandCall& call, const Arguments&) {
                return updates::update_install(update_room, call);
            }},
        {"update_activity", R::Inline, {{"busy", Shape::boolean()}},
            [&activity](const CommandCall& call, const Arguments& args) {
                return update_activity(activity, call, args);
            }},
        {"screen_permission", R::Inline, {{"request", Shape::boolean()}}, screen_permission},
        {"media_clear", R::Inline, {{"agentId", text}}, media_clear},
        {"export_skill", R::LongTask, {{"content", text}}, skills::export_skill},
        {"import_skill", R::LongTask, {}, skills::import_skill},
        {"google_status", R::Task, {},
            [&connections](const CommandCall& call, const Arguments& args) {
                return connections::google_status(connections, call, args);
            }},
        {"google_connect", R::LongTask, {{"service", text}},
            [&connections](const CommandCall& call, const Arguments& args) {
                return connections::google_connect(connections, call, args);
            }},
        {"google_disconnect", R::Task, {{"service", text}},
            [&connections](const CommandCall& call, const Arguments& args) {
                return connections::google_disconnect(connections, call, args);
            }},
        {"google_cancel", R::Inline, {},
            [&connections](const CommandCall&, const Arguments&) { return google_cancel(connections); }},
        {"google_help", R::Task, {{"page", text}}, connections::google_help},
        {"google_configure", R::Task, {{"configuration", text}},
            [&connections](const CommandCall& call, const Arguments& args) {
                return connections::google_configure(connections, call, args);
            }},
        {"plugin_catalog", R::Task, {}, plugins::plugin_catalog},
        {"plugin_download", R::LongTask, {{"id", text}, {"expectedVersion", text}},
            [&downloads](const CommandCall& call, const Arguments& args) {
                return plugins::plugin_download(downloads, call, args);
            }},
        {"plugin_download_folder", R::Inline, {},
            [](const CommandCall& call, const Arguments&) { return plugin_download_folder(call); }},
    };
}

const CommandSpec* find_command(const std::vector<CommandSpec>& table, std::string_view name)
{
    for (const auto& spec : table) {
        if (spec.name.size() == name.size() && spec.name == name)
            return &spec;
    }
    return nullptr;
}

Answer run_command(const CommandSpec& spec, const CommandCall& call)
{
    auto arguments = shell::read_arguments(call, spec.arguments);
    if (!arguments)
        return tl::make_unexpected(arguments.error());
    // A handler that throws still answers its call: otherwise the page's
    // promise would never settle and, for a prompt, the widget's tab would
    // wait for ever. The program goes on.
    std::string failure;
    try {
        return spec.handler(call, *arguments);
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "unknown exception";
    }
    (void)mirel::writeAll(STDERR_FILENO, "command " + std::string(spec.name) + " failed: " + failure + "\n");
    return tl::make_unexpected(sentences::command_failed(spec.name));
}

} // namespace mirel_desktop_lib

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

using mirel::shell::Answer;
using mirel::shell::Arguments;
using mirel::shell::CommandCall;
using mirel::shell::Shape;

// Handlers of commands that read no arguments take the call alone.
template <Answer (*handler)(const CommandCall&)>
[[nodiscard]] Answer withoutArguments(const CommandCall& call, const Arguments&)
{
    return handler(call);
}

std::vector<CommandSpec> makeTable()
{
    using R = CommandSpec::Runs;
    Shape text = Shape::string();
    Shape message = Shape::record({{"role", text}, {"content", text}});
    Shape conversationContext = Shape::record({{"agentId", text}, {"conversationId", text}});
    Shape mediaConfig = Shape::record({{"files", Shape::list(text), false}});
    return {
        {"chat", R::LongTask,
            {{"model", text}, {"messages", Shape::list(message)},
                {"toolPacks", Shape::list(text).orNull(), true},
                {"conversationContext", conversationContext.orNull(), true},
                {"mediaConfig", mediaConfig.orNull(), true}},
            chat},
        {"summarize_conversation", R::LongTask,
            {{"model", text}, {"conversationId", text}, {"source", text}, {"budget", Shape::unsignedInteger()}},
            summarize_conversation},
        {"close_conversation", R::Inline, {{"conversationId", text}}, close_conversation},
        {"runtime_status", R::Task, {}, withoutArguments<runtime_status>},
        {"download_model", R::LongTask, {{"model", text}}, download_model},
        {"remove_model", R::Task, {{"model", text}}, remove_model},
        {"configure_model", R::LongTask,
            {{"model", text}, {"contextSize", Shape::unsigned32().orNull(), true}, {"load", Shape::boolean()}},
            configure_model},
        {"cancel_model_operation", R::Inline, {}, withoutArguments<cancel_model_operation>},
        {"notch_message", R::Inline, {{"message", Shape::any()}}, notch_message, true},
        {"update_check", R::Task, {}, withoutArguments<updates::update_check>},
        {"update_download", R::LongTask, {}, withoutArguments<updates::update_download>},
        {"update_install", R::LongTask, {}, withoutArguments<updates::update_install>},
        {"update_activity", R::Inline, {{"busy", Shape::boolean()}}, update_activity},
        {"screen_permission", R::Inline, {{"request", Shape::boolean()}}, screen_permission},
        {"media_clear", R::Inline, {{"agentId", text}}, media_clear},
        {"export_skill", R::LongTask, {{"content", text}}, skills::export_skill},
        {"import_skill", R::LongTask, {}, skills::import_skill},
        {"google_status", R::Task, {}, connections::google_status},
        {"google_connect", R::LongTask, {{"service", text}}, connections::google_connect},
        {"google_disconnect", R::Task, {{"service", text}}, connections::google_disconnect},
        {"google_cancel", R::Inline, {}, withoutArguments<google_cancel>},
        {"google_help", R::Task, {{"page", text}}, connections::google_help},
        {"google_configure", R::Task, {{"configuration", text}}, connections::google_configure},
        {"plugin_catalog", R::Task, {}, plugins::plugin_catalog},
        {"plugin_download", R::LongTask, {{"id", text}, {"expectedVersion", text}}, plugins::plugin_download},
        {"plugin_download_folder", R::Inline, {}, withoutArguments<plugin_download_folder>},
    };
}

} // namespace

const std::vector<CommandSpec>& command_table()
{
    static const std::vector<CommandSpec> table = makeTable();
    return table;
}

const CommandSpec* find_command(std::string_view name)
{
    for (const auto& spec : command_table()) {
        if (spec.name.size() == name.size() && spec.name == name)
            return &spec;
    }
    return nullptr;
}

Answer run_command(const CommandSpec& spec, const CommandCall& call)
{
    auto arguments = mirel::shell::readArguments(call, spec.arguments);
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
    return tl::make_unexpected(mirel::sentences::commandFailed(spec.name));
}

} // namespace mirel_desktop_lib

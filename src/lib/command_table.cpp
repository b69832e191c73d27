/*
 * Builds the command table once, on first use, and answers lookups and argument checks from it.
 * Each entry names a command, says whether it runs inline or on a task, and lists its argument
 * specs. find_command scans the entries in order, and read_arguments checks one entry's arguments
 * against a call, stopping at the first failure.
 */
#include "src/lib/command_table.h"

namespace mirel_desktop_lib {

namespace {

using mirel::shell::ArgumentSpec;
using mirel::shell::Field;
using mirel::shell::Shape;

std::vector<CommandSpec> makeTable()
{
    using R = CommandSpec::Runs;
    // Shapes reused by several entries are named once here.
    Shape text = Shape::string();
    Shape message = Shape::record({{"role", text}, {"content", text}});
    Shape conversationContext = Shape::record({{"agentId", text}, {"conversationId", text}});
    Shape mediaConfig = Shape::record({{"files", Shape::list(text), false}});
    // The 26 names are all distinct, so find_command's first match is the only one; eight entries
    // are Inline.
    return {
        {"chat", R::Task,
            {{"model", text}, {"messages", Shape::list(message)},
                {"toolPacks", Shape::list(text).orNull(), true},
                {"conversationContext", conversationContext.orNull(), true},
                {"mediaConfig", mediaConfig.orNull(), true}}},
        {"summarize_conversation", R::Task,
            {{"model", text}, {"conversationId", text}, {"source", text}, {"budget", Shape::unsignedInteger()}}},
        {"close_conversation", R::Inline, {{"conversationId", text}}},
        {"runtime_status", R::Task, {}},
        {"download_model", R::Task, {{"model", text}}},
        {"remove_model", R::Task, {{"model", text}}},
        {"configure_model", R::Task,
            {{"model", text}, {"contextSize", Shape::unsignedInteger().orNull(), true}, {"load", Shape::boolean()}}},
        {"cancel_model_operation", R::Inline, {}},
        {"notch_message", R::Inline, {{"message", Shape::any()}}},
        {"update_check", R::Task, {}},
        {"update_download", R::Task, {}},
        {"update_install", R::Task, {}},
        {"update_activity", R::Inline, {{"busy", Shape::boolean()}}},
        {"screen_permission", R::Inline, {{"request", Shape::boolean()}}},
        {"media_clear", R::Inline, {{"agentId", text}}},
        {"export_skill", R::Task, {{"content", text}}},
        {"import_skill", R::Task, {}},
        {"google_status", R::Task, {}},
        {"google_connect", R::Task, {{"service", text}}},
        {"google_disconnect", R::Task, {{"service", text}}},
        {"google_cancel", R::Inline, {}},
        {"google_help", R::Task, {{"page", text}}},
        {"google_configure", R::Task, {{"configuration", text}}},
        {"plugin_catalog", R::Task, {}},
        {"plugin_download", R::Task, {{"id", text}, {"expectedVersion", text}}},
        {"plugin_download_folder", R::Inline, {}},
    };
}

} // namespace

const std::vector<CommandSpec>& command_table()
{
    // A function-local static is initialised once, even with concurrent first calls, and the
    // returned reference stays valid for the rest of the program.
    static const std::vector<CommandSpec> table = makeTable();
    return table;
}

const CommandSpec* find_command(std::string_view name)
{
    for (const auto& spec : command_table()) {
        // Length is compared first as a cheap rejection; the byte comparison decides.
        if (spec.name.size() == name.size() && spec.name == name)
            return &spec;
    }
    return nullptr;
}

tl::expected<void, std::string> read_arguments(const CommandSpec& spec, const mirel::shell::CommandCall& call)
{
    for (const auto& argument : spec.arguments) {
        // The value read is discarded; only its failure matters here.
        if (auto read = mirel::shell::readArgument(call, argument); !read)
            return tl::make_unexpected(read.error());
    }
    // A spec with no arguments always succeeds.
    return {};
}

} // namespace mirel_desktop_lib

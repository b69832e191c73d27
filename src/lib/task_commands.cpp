// Task commands: each reads its arguments, then runs its handler on a task.
// Each subsystem adds its handlers to the table below; a command without a
// handler yet answers with one sentence after its arguments have been
// checked, so the page already sees the argument errors it will see later.

#include <map>

#include "src/lib/chat_command.h"
#include "src/lib/command_table.h"
#include "src/lib/dispatcher.h"
#include "src/lib/model_commands.h"
#include "src/lib/summarize_conversation.h"
#include "src/sentences.h"
#include "src/updates/update_commands.h"

namespace mirel_desktop_lib {

namespace {

using TaskHandler = mirel::shell::Answer (*)(const mirel::shell::CommandCall& call);

const std::map<std::string_view, TaskHandler>& task_handlers()
{
    static const std::map<std::string_view, TaskHandler> handlers = {
        {"chat", chat},
        {"update_check", updates::update_check},
        {"update_download", updates::update_download},
        {"update_install", updates::update_install},
        {"summarize_conversation", summarize_conversation},
        {"runtime_status", runtime_status},
        {"download_model", download_model},
        {"remove_model", remove_model},
        {"configure_model", configure_model},
    };
    return handlers;
}

} // namespace

mirel::shell::Answer run_task_command(const mirel::shell::CommandCall& call)
{
    const CommandSpec* spec = find_command(call.name);
    if (!spec)
        return tl::make_unexpected(mirel::sentences::commandNotFound(call.name));
    if (auto read = read_arguments(*spec, call); !read)
        return tl::make_unexpected(read.error());
    auto handler = task_handlers().find(call.name);
    if (handler == task_handlers().end())
        return tl::make_unexpected(std::string(mirel::sentences::kNotAvailableYet));
    return handler->second(call);
}

} // namespace mirel_desktop_lib

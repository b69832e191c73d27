/*
 * Routes a shell call by its table entry: false for an unknown name, an inline answer on the
 * calling thread, or a spawned task that shares ownership of the moved call.
 */
#include "src/lib/dispatcher.h"

#include <memory>

#include "src/lib/command_table.h"
#include "src/shell/app.h"

namespace mirel_desktop_lib {

bool invoke_handler(mirel::shell::CommandCall call)
{
    const CommandSpec* spec = find_command(call.name);
    if (!spec)
        return false;
    if (spec->runs == CommandSpec::Runs::Inline) {
        call.resolver.answer(run_inline_command(call));
        return true;
    }
    auto shared = std::make_shared<mirel::shell::CommandCall>(std::move(call));
    auto spawned = shared->app->tasks().spawn([shared] { shared->resolver.answer(run_task_command(*shared)); });
    // A task that cannot start still answers, with the spawn error.
    if (!spawned)
        shared->resolver.reject(spawned.error());
    return true;
}

} // namespace mirel_desktop_lib

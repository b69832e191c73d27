#include "src/program/dispatcher.h"

#include <memory>

#include "src/notch/notch.h"
#include "src/program/command_table.h"
#include "src/shell/app.h"

namespace mirel_desktop_lib {

bool invoke_handler(mirel::shell::CommandCall call)
{
    const CommandSpec* spec = find_command(call.name);
    if (!spec)
        return false;
    if (spec->on_widget_sender) {
        auto shared = std::make_shared<mirel::shell::CommandCall>(std::move(call));
        auto posted = notch::run_on_notch_sender(
            shared->app, [shared, spec] { shared->resolver.answer(run_command(*spec, *shared)); });
        if (!posted)
            shared->resolver.reject(posted.error());
        return true;
    }
    if (spec->runs == CommandSpec::Runs::Inline) {
        call.resolver.answer(run_command(*spec, call));
        return true;
    }
    auto shared = std::make_shared<mirel::shell::CommandCall>(std::move(call));
    // The table lives as long as the program, so the task may keep `spec`.
    auto lane = spec->runs == CommandSpec::Runs::LongTask ? mirel::shell::TaskRuntime::Lane::Long
                                                           : mirel::shell::TaskRuntime::Lane::Quick;
    auto spawned = shared->app->tasks().spawn(
        [shared, spec] { shared->resolver.answer(run_command(*spec, *shared)); }, lane);
    if (!spawned)
        shared->resolver.reject(spawned.error());
    return true;
}

} // namespace mirel_desktop_lib

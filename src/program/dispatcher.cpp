/*
 * Turns the command table into the shell's single invoke handler. A shared, const Dispatcher owns
 * the states and the table built from them; each posted call or spawned task captures that shared
 * pointer, so `spec` and the states its handler binds stay alive until that call is answered.
 * dispatch looks the name up, then takes one of three paths: the widget channel's sending thread,
 * inline in the caller, or a task in the quick or long lane.
 */
#include "src/program/dispatcher.h"

#include <memory>

#include "src/notch/notch.h"
#include "src/program/command_table.h"
#include "src/shell/app.h"

namespace mirel_desktop_lib {

namespace {

// The table and the states its handlers hold references into, kept together
// for as long as a call or task may use them.
struct Dispatcher {
    // states is declared before table, so it is initialised first and the table binds to this
    // member, not to the moved-from argument.
    explicit Dispatcher(DesktopStates desktop)
        : states(std::move(desktop))
        , table(make_command_table(states))
    {
    }
    DesktopStates states;
    std::vector<CommandSpec> table;
};

bool dispatch(const std::shared_ptr<const Dispatcher>& dispatcher, shell::CommandCall call)
{
    const CommandSpec* spec = find_command(dispatcher->table, call.name);
    // Returning false leaves the answer to the caller; the tests see such names rejected as
    // "Command <name> not found".
    if (!spec)
        return false;
    if (spec->on_widget_sender) {
        // The call moves into a shared_ptr so the posted closure can own it after this frame
        // returns.
        auto shared = std::make_shared<shell::CommandCall>(std::move(call));
        auto posted = notch::run_on_notch_sender(*dispatcher->states.notch,
            [dispatcher, shared, spec] { shared->resolver.answer(run_command(*spec, *shared)); });
        // A failed post rejects the call with its error, so a found command is answered on this
        // path too.
        if (!posted)
            shared->resolver.reject(posted.error());
        return true;
    }
    if (spec->runs == CommandSpec::Runs::Inline) {
        call.resolver.answer(run_command(*spec, call));
        return true;
    }
    auto shared = std::make_shared<shell::CommandCall>(std::move(call));
    // The task keeps the table, and so `spec`, alive.
    auto lane = spec->runs == CommandSpec::Runs::LongTask ? shell::TaskRuntime::Lane::Long
                                                           : shell::TaskRuntime::Lane::Quick;
    auto spawned = shared->app->tasks().spawn(
        [dispatcher, shared, spec] { shared->resolver.answer(run_command(*spec, *shared)); }, lane);
    // As with the widget sender, a task that cannot be spawned still gets its call rejected rather
    // than left hanging.
    if (!spawned)
        shared->resolver.reject(spawned.error());
    return true;
}

} // namespace

shell::InvokeHandler make_invoke_handler(DesktopStates states)
{
    auto dispatcher = std::make_shared<const Dispatcher>(std::move(states));
    return [dispatcher](shell::CommandCall call) { return dispatch(dispatcher, std::move(call)); };
}

} // namespace mirel_desktop_lib

#pragma once
// The one command handler of the shell: selects the command by its exact
// name, answers the eight inline commands before it returns and hands the
// other eighteen to detached tasks. It never waits for a task.

#include "src/shell/command.h"
#include "src/shell/resolver.h"

namespace mirel_desktop_lib {

bool invoke_handler(mirel::shell::CommandCall call);

// The answer of an inline command (arguments read first).
mirel::shell::Answer run_inline_command(const mirel::shell::CommandCall& call);
// The answer of a task command, on the task's thread.
mirel::shell::Answer run_task_command(const mirel::shell::CommandCall& call);

} // namespace mirel_desktop_lib

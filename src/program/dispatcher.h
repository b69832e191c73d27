#pragma once
// The one command handler of the shell: selects the command by its exact
// name, answers the eight inline commands before it returns and hands the
// other eighteen to detached tasks. It never waits for a task.

#include "src/program/desktop_states.h"
#include "src/shell/command.h"

namespace mirel_desktop_lib {

// The handler of one desktop, its commands bound to `states`.
shell::InvokeHandler make_invoke_handler(DesktopStates states);

} // namespace mirel_desktop_lib

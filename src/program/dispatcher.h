#pragma once
// The one command handler of the shell: selects the command by its exact
// name, answers the eight inline commands before it returns and hands the
// other eighteen to detached tasks. It never waits for a task.

#include "src/shell/command.h"

namespace mirel_desktop_lib {

bool invoke_handler(mirel_desktop_lib::shell::CommandCall call);

} // namespace mirel_desktop_lib

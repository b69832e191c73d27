// Task commands: each reads its arguments, then runs its handler. The
// handlers arrive with the agent runtime, the model client, the update
// commands and the connections; until then a command answers with one
// sentence after its arguments have been checked, so the page already sees
// the argument errors it will see later.

#include "src/lib/command_table.h"
#include "src/lib/dispatcher.h"
#include "src/sentences.h"

namespace mirel_desktop_lib {

mirel::shell::Answer run_task_command(const mirel::shell::CommandCall& call)
{
    const CommandSpec* spec = find_command(call.name);
    if (!spec)
        return tl::make_unexpected(mirel::sentences::commandNotFound(call.name));
    if (auto read = read_arguments(*spec, call); !read)
        return tl::make_unexpected(read.error());
    return tl::make_unexpected(std::string(mirel::sentences::kNotAvailableYet));
}

} // namespace mirel_desktop_lib

#pragma once
// The 26 shell commands of the page: their names, whether the dispatcher
// answers them itself ("inline") or hands them to a task, and the arguments
// each reads, in the order it reads them.

#include <string_view>
#include <vector>

#include "src/shell/arguments.h"

namespace mirel_desktop_lib {

struct CommandSpec {
    enum class Runs { Inline, Task };
    std::string_view name;
    Runs runs;
    std::vector<mirel::shell::ArgumentSpec> arguments;
};

const std::vector<CommandSpec>& command_table();

// Exact match: same length, same bytes.
const CommandSpec* find_command(std::string_view name);

// Reads every argument of `spec` from the call; the first argument error.
tl::expected<void, std::string> read_arguments(const CommandSpec& spec, const mirel::shell::CommandCall& call);

} // namespace mirel_desktop_lib

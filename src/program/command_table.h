#pragma once
// The 26 shell commands of the page in one list: each command's name, whether
// the dispatcher answers it itself ("inline") or hands it to a task (a long
// one when it waits for the model, a download or the user), the arguments it
// reads, in the order it reads them, and its handler, bound to the states
// that command takes.

#include <functional>
#include <string_view>
#include <vector>

#include "src/shell/arguments.h"
#include "src/shell/command.h"
#include "src/program/desktop_states.h"
#include "src/shell/resolver.h"

namespace mirel_desktop_lib {

struct CommandSpec {
    // LongTask: a task that may take minutes runs in the runtime's long lane,
    // so it never holds up the quick ones.
    enum class Runs { Inline, Task, LongTask };
    // Receives the arguments already read and checked against `arguments`.
    using Handler = std::function<shell::Answer(
        const shell::CommandCall&, const shell::Arguments&)>;

    std::string_view name;
    Runs runs;
    std::vector<shell::ArgumentSpec> arguments;
    // None while the command's subsystem has not landed.
    Handler handler;
    // An inline command whose answer can wait for room in the widget's pipe:
    // it runs on the widget channel's sending thread, in the order the page
    // sent it, so a slow or hung widget never holds up the other commands.
    bool on_widget_sender = false;
};

// The table of one desktop: its handlers hold references into `states`,
// which must outlive it.
std::vector<CommandSpec> make_command_table(const DesktopStates& states);

// Exact match: same length, same bytes.
const CommandSpec* find_command(const std::vector<CommandSpec>& table, std::string_view name);

// Reads the command's arguments, then runs its handler: the first argument
// error comes before any part of the command runs. An inline command runs it
// in the dispatcher's call, a task command on its task. A handler that throws
// is logged and its call rejected with one sentence.
[[nodiscard]] shell::Answer run_command(const CommandSpec& spec, const shell::CommandCall& call);

} // namespace mirel_desktop_lib

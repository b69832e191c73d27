#pragma once
// The `chat` command: one agent turn. The conversation is checked, the
// turn's tools chosen, the attached files checked and held in the agent's
// answering session, the tool loop run, and its reply screened for runaway
// repetition before the page gets it.

#include "src/program/desktop_tool_loop.h"
#include "src/shell/arguments.h"
#include "src/shell/command.h"
#include "src/shell/resolver.h"

namespace mirel_desktop_lib {

[[nodiscard]] shell::Answer chat(
    const ChatRoom& room, const shell::CommandCall& call, const shell::Arguments& args);

} // namespace mirel_desktop_lib

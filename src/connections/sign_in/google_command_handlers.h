#pragma once
// The Google connection commands as the shell calls them: each reads the
// Connections it is handed and answers the page.

#include "src/connections/connections.h"
#include "src/shell/arguments.h"
#include "src/shell/command.h"

namespace mirel_desktop_lib::connections {

[[nodiscard]] shell::Answer google_status(
    Connections& connections, const shell::CommandCall& call, const shell::Arguments& args);
[[nodiscard]] shell::Answer google_connect(
    Connections& connections, const shell::CommandCall& call, const shell::Arguments& args);
[[nodiscard]] shell::Answer google_disconnect(
    Connections& connections, const shell::CommandCall& call, const shell::Arguments& args);
[[nodiscard]] shell::Answer google_configure(
    Connections& connections, const shell::CommandCall& call, const shell::Arguments& args);
[[nodiscard]] shell::Answer google_help(const shell::CommandCall& call, const shell::Arguments& args);

} // namespace mirel_desktop_lib::connections

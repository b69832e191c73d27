#pragma once
// The Google connection commands as the shell calls them: each reads the
// Connections it is handed and answers the page.

#include "src/connections/connections.h"
#include "src/shell/arguments.h"
#include "src/shell/command.h"

namespace mirel_desktop_lib::connections {

[[nodiscard]] mirel_desktop_lib::shell::Answer google_status(
    Connections& connections, const mirel_desktop_lib::shell::CommandCall& call, const mirel_desktop_lib::shell::Arguments& args);
[[nodiscard]] mirel_desktop_lib::shell::Answer google_connect(
    Connections& connections, const mirel_desktop_lib::shell::CommandCall& call, const mirel_desktop_lib::shell::Arguments& args);
[[nodiscard]] mirel_desktop_lib::shell::Answer google_disconnect(
    Connections& connections, const mirel_desktop_lib::shell::CommandCall& call, const mirel_desktop_lib::shell::Arguments& args);
[[nodiscard]] mirel_desktop_lib::shell::Answer google_configure(
    Connections& connections, const mirel_desktop_lib::shell::CommandCall& call, const mirel_desktop_lib::shell::Arguments& args);
[[nodiscard]] mirel_desktop_lib::shell::Answer google_help(const mirel_desktop_lib::shell::CommandCall& call, const mirel_desktop_lib::shell::Arguments& args);

} // namespace mirel_desktop_lib::connections

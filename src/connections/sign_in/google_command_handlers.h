#pragma once
// The Google connection commands as the shell calls them: each reads the
// managed Connections and answers the page.

#include "src/shell/arguments.h"
#include "src/shell/command.h"

namespace mirel_desktop_lib::connections {

[[nodiscard]] mirel_desktop_lib::shell::Answer google_status(const mirel_desktop_lib::shell::CommandCall& call, const mirel_desktop_lib::shell::Arguments& args);
[[nodiscard]] mirel_desktop_lib::shell::Answer google_connect(const mirel_desktop_lib::shell::CommandCall& call, const mirel_desktop_lib::shell::Arguments& args);
[[nodiscard]] mirel_desktop_lib::shell::Answer google_disconnect(const mirel_desktop_lib::shell::CommandCall& call, const mirel_desktop_lib::shell::Arguments& args);
[[nodiscard]] mirel_desktop_lib::shell::Answer google_configure(const mirel_desktop_lib::shell::CommandCall& call, const mirel_desktop_lib::shell::Arguments& args);
[[nodiscard]] mirel_desktop_lib::shell::Answer google_help(const mirel_desktop_lib::shell::CommandCall& call, const mirel_desktop_lib::shell::Arguments& args);

} // namespace mirel_desktop_lib::connections

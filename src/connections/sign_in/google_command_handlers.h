#pragma once
// The Google connection commands as the shell calls them: each reads the
// managed Connections and answers the page.

#include "src/shell/arguments.h"
#include "src/shell/command.h"

namespace mirel_desktop_lib::connections {

[[nodiscard]] mirel::shell::Answer google_status(const mirel::shell::CommandCall& call, const mirel::shell::Arguments& args);
[[nodiscard]] mirel::shell::Answer google_connect(const mirel::shell::CommandCall& call, const mirel::shell::Arguments& args);
[[nodiscard]] mirel::shell::Answer google_disconnect(const mirel::shell::CommandCall& call, const mirel::shell::Arguments& args);
[[nodiscard]] mirel::shell::Answer google_configure(const mirel::shell::CommandCall& call, const mirel::shell::Arguments& args);
[[nodiscard]] mirel::shell::Answer google_help(const mirel::shell::CommandCall& call, const mirel::shell::Arguments& args);

} // namespace mirel_desktop_lib::connections

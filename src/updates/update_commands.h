#pragma once
// The page's three update commands: check for a newer release, download and
// verify its package, install it and restart. Only the main and settings
// windows may call them, and only one runs at a time.

#include "src/shell/command.h"
#include "src/shell/resolver.h"

namespace mirel_desktop_lib::updates {

[[nodiscard]] mirel_desktop_lib::shell::Answer update_check(const mirel_desktop_lib::shell::CommandCall& call);
[[nodiscard]] mirel_desktop_lib::shell::Answer update_download(const mirel_desktop_lib::shell::CommandCall& call);
[[nodiscard]] mirel_desktop_lib::shell::Answer update_install(const mirel_desktop_lib::shell::CommandCall& call);

} // namespace mirel_desktop_lib::updates

#pragma once
// Which Google services are connected, and with which capabilities: one
// record per service, calendar before gmail. The chat command offers Google
// tools only for records with an account.

#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "src/agent_tools/tool_pack.h"
#include "src/connections/connections.h"

namespace mirel_desktop_lib::connections {

// No Google sign-in exists in this build, so both services report no
// account and no capability; the sign-in code fills the records in. The
// result is already a failable one, as reading the stored credentials will be.
tl::expected<std::vector<mirel::agent_tools::ServiceConnection>, std::string> connection_snapshot(
    Connections& connections);

} // namespace mirel_desktop_lib::connections

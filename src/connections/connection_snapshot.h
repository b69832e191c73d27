#pragma once
// Which Google services are connected, and with which capabilities: one
// record per service, calendar before gmail, and whether an OAuth client is
// in force. The chat command offers Google tools only for records with an
// account; the status command shows it to the page.

#include <stop_token>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "src/agent_tools/tool_pack.h"
#include "src/connections/connections.h"

namespace mirel_desktop_lib::connections {

struct ConnectionSnapshot {
    // "calendar", then "gmail".
    std::vector<agent_tools::ServiceConnection> connections;
    bool configured = false;
};

// Reads both credentials and the client as they are stored now. Any failure
// fails it whole: a snapshot that silently left out a damaged service would
// look connected less than it is. A stop request while the Keychain is busy
// fails it with "Keyring operation failed.".
[[nodiscard]] tl::expected<ConnectionSnapshot, std::string> stored_connections(
    Connections& connections, std::stop_token stop = {});

// The same once the operation slot is free (a sign-in holds it until it
// ends), so a chat sees the connection a running operation leaves behind.
[[nodiscard]] tl::expected<ConnectionSnapshot, std::string> connection_snapshot(
    Connections& connections, std::stop_token stop = {});

} // namespace mirel_desktop_lib::connections

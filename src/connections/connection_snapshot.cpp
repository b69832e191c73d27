/*
 * Builds the view of the stored Google connections. stored_connections reads the calendar and
 * gmail credentials and then the OAuth client from the Keychain. connection_snapshot first queues
 * for the operation slot, so it sees whatever a running operation leaves behind.
 */
#include "src/connections/connection_snapshot.h"

#include "src/connections/credential.h"
#include "src/connections/google_scopes.h"
#include "src/connections/oauth_client.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::connections {

tl::expected<ConnectionSnapshot, std::string> connection_snapshot(Connections& connections, std::stop_token stop)
{
    // An empty result means the wait ended without the slot, and that is reported as a Keychain
    // failure.
    auto slot = connections.operation_slot.acquire(stop);
    if (!slot)
        return tl::make_unexpected(std::string(sentences::kKeychainOperationFailed));
    return stored_connections(connections, stop);
}

tl::expected<ConnectionSnapshot, std::string> stored_connections(Connections& connections, std::stop_token stop)
{
    ConnectionSnapshot snapshot;
    for (const char* service : {"calendar", "gmail"}) {
        auto credential = load_credential(*connections.keychain, service, stop);
        if (!credential)
            return tl::make_unexpected(credential.error());
        agent_tools::ServiceConnection status{.service = service, .account = std::nullopt, .capabilities = {}};
        // A service with no stored credential still gets a record, with no account and empty
        // capabilities.
        if (*credential) {
            status.account = (*credential)->email;
            status.capabilities = granted_capabilities(service, (*credential)->scope);
        }
        snapshot.connections.push_back(std::move(status));
    }
    auto client = load_oauth_client(*connections.keychain, connections.built_in_client, stop);
    if (!client)
        return tl::make_unexpected(client.error());
    // Configured follows only whether a client loads, not whether any service is connected.
    snapshot.configured = client->has_value();
    return snapshot;
}

} // namespace mirel_desktop_lib::connections

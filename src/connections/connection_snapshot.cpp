#include "src/connections/connection_snapshot.h"

namespace mirel_desktop_lib::connections {

tl::expected<std::vector<mirel::agent_tools::ServiceConnection>, std::string> connection_snapshot(Connections&)
{
    // Nothing is read from the Keychain yet, so there is no Google work to
    // serialise under the operation lock.
    return std::vector<mirel::agent_tools::ServiceConnection>{
        {.service = "calendar", .account = std::nullopt, .capabilities = {}},
        {.service = "gmail", .account = std::nullopt, .capabilities = {}},
    };
}

} // namespace mirel_desktop_lib::connections

#pragma once
// What the reviews and the Google tools share: how they reach the
// connections' secrets on the agent's clock, and Google's paths.

#include <string>
#include <string_view>

#include "common/time/clock.h"
#include "src/connections/connections.h"
#include "src/connections/google_client.h"

namespace mirel_desktop_lib::agent_tools {

inline connections::GoogleAccess google_access(connections::Connections& connections, const mirel::Clock& clock)
{
    return {*connections.keychain, connections.built_in_client, clock};
}

inline std::string gmail_url(std::string_view path)
{
    return std::string(connections::kGmailRoot) + "/gmail/v1/users/me" + std::string(path);
}

// The events of a calendar whose id is already encoded as a path segment.
inline std::string calendar_events_url(std::string_view encoded_calendar)
{
    return std::string(connections::kCalendarRoot) + "/calendar/v3/calendars/" + std::string(encoded_calendar)
        + "/events";
}

} // namespace mirel_desktop_lib::agent_tools

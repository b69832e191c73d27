#pragma once
// What the reviews and the Google tools share: how they reach the
// connections' secrets on the agent's clock, and Google's paths.

#include <stop_token>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "common/failure.h"
#include "common/time/clock.h"
#include "src/connections/connections.h"
#include "src/connections/credential.h"
#include "src/connections/google_client.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::agent_tools {

inline connections::GoogleAccess google_access(connections::Connections& connections, const mirel::Clock& clock)
{
    return {*connections.keychain, connections.built_in_client, clock};
}

// What a change needs of the account, before it is shown and again before it
// is carried out: a token that may make it (marking mail read only modifies)
// and the stored connection, whose email names the account.
struct ChangeAccess {
    std::string token;
    connections::Credential credential;
};

[[nodiscard]] inline tl::expected<ChangeAccess, std::string> change_access(connections::Connections& connections,
    const mirel::Clock& clock, std::string_view service, std::string_view operation, std::stop_token stop)
{
    auto token = connections::google_access_token(
        google_access(connections, clock), service, operation == "mark_read" ? "modify" : "write", stop);
    if (!token)
        return mirel::fail(token.error());
    auto credential = connections::load_credential(*connections.keychain, service, stop);
    if (!credential)
        return mirel::fail(credential.error());
    if (!*credential)
        return mirel::fail(sentences::kReconnectService);
    return ChangeAccess{std::move(*token), std::move(**credential)};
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

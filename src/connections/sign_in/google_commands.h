#pragma once
// The Google connection commands of the page, apart from the shell: what is
// connected, connecting and forgetting a service, importing the user's own
// OAuth client, and Google's help pages. Connect, disconnect and configure
// exclude one another through the operation slot and refuse when it is
// taken; the status reads what is stored without waiting for it.

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "src/connections/connections.h"
#include "src/connections/sign_in/google_sign_in.h"

namespace mirel_desktop_lib::connections {

inline constexpr std::string_view kConnectionsChangedEvent = "google-connections-changed";

struct GoogleCommandEnvironment {
    Connections* connections = nullptr;
    // The keychain and client fields are filled from `connections`.
    SignInSetup sign_in;
    // Emits the changed event to every page.
    std::function<void()> connections_changed;
    // From the moment a connect holds the slot.
    std::chrono::seconds connect_time{300};
};

// {"configured":…,"connections":[calendar, gmail]}, each connection
// {"id":…,"email":…,"capabilities":{"read","write","calendars","modify"}},
// keys in exactly this order.
[[nodiscard]] tl::expected<nlohmann::ordered_json, std::string> google_status_value(
    Connections& connections, std::stop_token stop = {});

[[nodiscard]] tl::expected<void, std::string> connect_google(
    const GoogleCommandEnvironment& environment, std::string_view service);
[[nodiscard]] tl::expected<void, std::string> disconnect_google(
    const GoogleCommandEnvironment& environment, std::string_view service);
[[nodiscard]] tl::expected<void, std::string> configure_google(
    const GoogleCommandEnvironment& environment, std::string_view configuration);

// The address of a help page: "setup", "apis" or "access".
std::optional<std::string_view> google_help_address(std::string_view page);

// A review made against the old connection must not be approved under a
// new one: dropped on every connect and disconnect.
void empty_pending_review(Connections& connections);

} // namespace mirel_desktop_lib::connections

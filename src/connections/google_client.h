#pragma once
// Google's HTTPS API as the agent's tools and the sign-in reach it: a client
// with fixed safety settings (no redirects followed, HTTPS only, bounded
// time and size), an access token that is refreshed and stored when it is
// about to expire, and every answer turned into either the parsed JSON body
// or one fixed sentence. Tokens never reach a log.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "common/http/http_client.h"
#include "common/time/clock.h"
#include "src/keychain/keychain.h"

namespace mirel_desktop_lib::connections {

// Google's hosts; tests reach a fake through the connect-to redirect.
inline constexpr std::string_view kGmailRoot = "https://gmail.googleapis.com";
inline constexpr std::string_view kCalendarRoot = "https://www.googleapis.com";
inline constexpr std::string_view kTokenEndpoint = "https://oauth2.googleapis.com/token";

// The largest answer body read, in bytes; exactly this much is accepted.
inline constexpr std::size_t kMaxGoogleBodyBytes = 4'194'304;
// A token is used as is while it expires more than this many seconds ahead.
inline constexpr std::uint64_t kRefreshMarginSeconds = 60;

// One connection for the requests of one tool call (or one refresh).
class GoogleClient {
public:
    explicit GoogleClient(mirel::http::Client client) : client_(std::move(client)) {}
    mirel::http::Client& http() { return client_; }

private:
    mirel::http::Client client_;
};

// Fails with "Could not initialize a secure connection.".
[[nodiscard]] tl::expected<GoogleClient, std::string> build_google_client();

// One prepared request: method, address, query pairs in order, headers and
// an optional body.
struct GoogleRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> query;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;

    GoogleRequest& add_query(std::string name, std::string value);
    // "Authorization: Bearer <token>".
    GoogleRequest& bearer(std::string_view access_token);
    // The value written compactly; "content-type: application/json" unless
    // a content type is set already.
    GoogleRequest& json_body(const nlohmann::json& value);
    // The pairs form-encoded, as "application/x-www-form-urlencoded".
    GoogleRequest& form_body(const std::vector<std::pair<std::string, std::string>>& pairs);
    // The address with the query appended.
    std::string full_url() const;
};

GoogleRequest google_request(std::string method, std::string url);

// The parsed body of a 2xx answer, or the sentence for what went wrong.
// Other statuses are never read past their head.
[[nodiscard]] tl::expected<nlohmann::json, std::string> send_google_request(
    GoogleClient& client, GoogleRequest request, std::stop_token stop = {});

// What google_access_token needs: where the credentials and the client live,
// and the wall clock that decides whether a token is still good.
struct GoogleAccess {
    keychain::KeychainCache& keychain;
    std::string_view built_in_client;
    const mirel::Clock& clock;
};

// A usable access token of "gmail" or "calendar" once the account granted
// `capability` ("read", "write", "calendars" or "modify"). A refreshed token
// is stored before the capability is checked.
[[nodiscard]] tl::expected<std::string, std::string> google_access_token(
    const GoogleAccess& access, std::string_view service, std::string_view capability, std::stop_token stop = {});

// The lifetime of a refreshed token: "expires_in" when it is a
// non-negative whole number (at most 86400), else 3600.
std::uint64_t token_lifetime(const nlohmann::json& answer);

} // namespace mirel_desktop_lib::connections

#pragma once
// Connecting one Google service: OAuth 2.0 for installed applications with
// a loopback redirect and PKCE (S256). Opens the consent page in the
// browser, takes exactly one valid redirect on our own listener, exchanges
// the code and reads the account's e-mail. It stores nothing: the caller
// saves the credential, so a failed sign-in leaves the old one in place.
// The verifier and the state live in memory for this one sign-in only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "common/time/clock.h"
#include "src/connections/credential.h"
#include "src/connections/sign_in/redirect_listener.h"
#include "src/keychain/keychain.h"

namespace mirel_desktop_lib::connections {

inline constexpr std::string_view kAuthorizationEndpoint = "https://accounts.google.com/o/oauth2/v2/auth";
inline constexpr std::string_view kUserInfoEndpoint = "https://openidconnect.googleapis.com/v1/userinfo";

// The scope URLs a service asks for, separated by spaces; none for a name
// that is not exactly "gmail" or "calendar".
std::optional<std::string> service_scope_list(std::string_view service);

// 32 random bytes as base64url without padding (43 characters), or "Could
// not create a secure sign-in request." when the source fails.
using RandomSource = std::function<std::optional<std::vector<std::uint8_t>>(std::size_t)>;
[[nodiscard]] tl::expected<std::string, std::string> random_url_token(const RandomSource& random);

// base64url without padding of the SHA-256 of the verifier's bytes; fails
// as a digest does without libcrypto.
[[nodiscard]] tl::expected<std::string, std::string> pkce_challenge(std::string_view verifier);

// Whole seconds since 1970 on the clock's wall time; 0 before 1970.
std::uint64_t unix_time_secs(const mirel::Clock& clock);

struct SignInSetup {
    keychain::KeychainCache* keychain = nullptr;
    std::string_view built_in_client;
    // Shows the consent page; fails with the sentence the sign-in ends with.
    std::function<tl::expected<void, std::string>(const std::string& url)> open_url;
    RandomSource random_bytes;
    const mirel::Clock* clock = &mirel::SystemClock::shared();
    ListenerLimits limits;
};

// Why a sign-in did not give a credential: a sentence, or the caller's
// cancel or deadline, which the caller words itself.
struct SignInFailure {
    std::string sentence;
    bool abandoned = false;
};

// Runs until a credential, a failure, or `bounds` (wake or deadline) or
// `stop` end it; then the listener is closed and requests are dropped.
[[nodiscard]] tl::expected<Credential, SignInFailure> google_sign_in(std::string_view service,
    std::string_view scope_list, const SignInSetup& setup, const ListenerBounds& bounds, std::stop_token stop);

} // namespace mirel_desktop_lib::connections

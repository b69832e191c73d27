#pragma once
// Which Google OAuth client (a Desktop app's id and secret) this program
// signs in with: one the user imported, kept in the Keychain under
// "client", else the one built into this build, if any.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "src/keychain/keychain.h"

namespace mirel_desktop_lib::connections {

struct OAuthClient {
    std::string client_id;
    std::string client_secret;

    bool operator==(const OAuthClient&) const = default;
};

// Every Google client id ends with it.
inline constexpr std::string_view kClientIdSuffix = ".apps.googleusercontent.com";
// The longest import text read, in bytes.
inline constexpr std::size_t kMaxClientFileBytes = 16384;
// The Keychain account of the imported client.
inline constexpr std::string_view kClientAccount = "client";

// The client of a file Google Cloud offers for a Desktop client: its
// "installed" object's "client_id" and "client_secret", exactly as written.
[[nodiscard]] tl::expected<OAuthClient, std::string> parse_oauth_client_json(std::string_view text);

// {"client_id":…,"client_secret":…}; fails with "Could not encode
// connection settings.".
[[nodiscard]] tl::expected<std::string, std::string> write_stored_client(const OAuthClient& client);

// The stored form read back: one object with both keys as strings, each
// once, in any order, other keys skipped. Not checked for completeness: it
// was checked when imported.
std::optional<OAuthClient> read_stored_client(std::string_view text);

// Stores `client` as the imported one, in place of any before it.
[[nodiscard]] tl::expected<void, std::string> save_oauth_client(keychain::KeychainCache& keychain,
    const OAuthClient& client, std::stop_token stop = {},
    keychain::KeychainPatience patience = keychain::KeychainPatience::Brief);

// The client in force: the imported one, else the built-in text's (none
// when that text is blank). A stored client that does not read is damaged.
[[nodiscard]] tl::expected<std::optional<OAuthClient>, std::string> load_oauth_client(
    keychain::KeychainCache& keychain, std::string_view built_in_text, std::stop_token stop = {},
    keychain::KeychainPatience patience = keychain::KeychainPatience::Brief);

} // namespace mirel_desktop_lib::connections

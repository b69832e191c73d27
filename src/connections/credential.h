#pragma once
// The stored record of one Google connection, kept in the Keychain under the
// service's name ("gmail" or "calendar") as compact JSON with its keys in a
// fixed order. Reading is strict: a record that is not exactly what this
// program writes (extra keys aside) is damaged, never half used.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "src/keychain/keychain.h"

namespace mirel_desktop_lib::connections {

struct Credential {
    std::string access_token;
    std::string refresh_token;
    // Whole seconds since 1970-01-01 UTC.
    std::uint64_t expires_at = 0;
    // Scope URLs separated by spaces, as Google reported them.
    std::string scope;
    std::string email;

    bool operator==(const Credential&) const = default;
};

// {"access_token":…,"refresh_token":…,"expires_at":…,"scope":…,"email":…};
// fails with "Could not encode connection settings." (a text that is not
// UTF-8).
[[nodiscard]] tl::expected<std::string, std::string> write_credential_json(const Credential& credential);

// One JSON object, white space around it allowed; the five keys in any
// order, each once, others skipped; the texts as strings, expires_at as a
// number without sign, fraction or exponent that fits 64 bits. None
// otherwise.
std::optional<Credential> read_credential_json(std::string_view text);

// None when nothing is stored; the Keychain's sentence, or "Google
// connection settings are damaged. Reconfigure the connection." for a
// record that does not read.
[[nodiscard]] tl::expected<std::optional<Credential>, std::string> load_credential(keychain::KeychainCache& keychain,
    std::string_view account, std::stop_token stop = {},
    keychain::KeychainPatience patience = keychain::KeychainPatience::Brief);

// Both brief by default (a prompt's snapshot, a tool call, a token refreshed
// on the way); what the user started waits for the keyring.
[[nodiscard]] tl::expected<void, std::string> save_credential(keychain::KeychainCache& keychain,
    std::string_view account, const Credential& credential, std::stop_token stop = {},
    keychain::KeychainPatience patience = keychain::KeychainPatience::Brief);

} // namespace mirel_desktop_lib::connections

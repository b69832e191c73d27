#pragma once
// A connection's record as the Keychain keeps it: one JSON object, written
// compactly with its keys in the order given and read back strictly (each
// key once, nesting bounded), so that a damaged record is never half used.
// The Google credentials and the imported OAuth client are such records;
// each knows its own keys.

#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "src/keychain/keychain.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::connections {

// The record's text; fails with "Could not encode connection settings."
// (a text in it that is not UTF-8).
[[nodiscard]] tl::expected<std::string, std::string> encode_stored_record(const nlohmann::ordered_json& record);

// The object that `text` holds, white space around it allowed, each key
// once and nothing nested deeper than `max_depth`. None for anything else.
std::optional<nlohmann::json> parse_stored_record(std::string_view text, std::size_t max_depth);

// The record stored under `account`, as `read` takes its text. None when
// nothing is stored; the Keychain's sentence, or "Google connection
// settings are damaged. Reconfigure the connection." for a text that `read`
// refuses.
template <class Record>
[[nodiscard]] tl::expected<std::optional<Record>, std::string> load_stored_record(keychain::KeychainCache& keychain,
    std::string_view account, std::optional<Record> (*read)(std::string_view), std::stop_token stop,
    keychain::KeychainPatience patience)
{
    auto stored = keychain::keychain_call(keychain, account, keychain::KeychainOperation::load(), stop, patience);
    if (!stored)
        return tl::make_unexpected(stored.error());
    if (!*stored)
        return std::optional<Record>();
    auto record = read(**stored);
    if (!record)
        return tl::make_unexpected(std::string(sentences::kConnectionSettingsDamaged));
    return record;
}

// Stores a record's text under `account`, in place of what was there.
[[nodiscard]] tl::expected<void, std::string> save_stored_record(keychain::KeychainCache& keychain,
    std::string_view account, std::string text, std::stop_token stop, keychain::KeychainPatience patience);

} // namespace mirel_desktop_lib::connections

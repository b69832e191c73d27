#include "src/connections/credential.h"

#include "src/connections/stored_record.h"

namespace mirel_desktop_lib::connections {

namespace {

// The record is flat; anything nested deeper is not ours.
constexpr std::size_t kMaxDepth = 16;

const std::string* string_member(const nlohmann::json& object, const char* key)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return nullptr;
    return found->get_ptr<const std::string*>();
}

} // namespace

tl::expected<std::string, std::string> write_credential_json(const Credential& credential)
{
    // The stored order is part of the format, hence an ordered object.
    nlohmann::ordered_json record;
    record["access_token"] = credential.access_token;
    record["refresh_token"] = credential.refresh_token;
    record["expires_at"] = credential.expires_at;
    record["scope"] = credential.scope;
    record["email"] = credential.email;
    return encode_stored_record(record);
}

std::optional<Credential> read_credential_json(std::string_view text)
{
    auto value = parse_stored_record(text, kMaxDepth);
    if (!value)
        return std::nullopt;
    const std::string* access_token = string_member(*value, "access_token");
    const std::string* refresh_token = string_member(*value, "refresh_token");
    const std::string* scope = string_member(*value, "scope");
    const std::string* email = string_member(*value, "email");
    auto expires_at = value->find("expires_at");
    // The parser keeps a plain non-negative integer as unsigned; a sign, a
    // fraction, an exponent or a value past 64 bits makes it another type.
    if (!access_token || !refresh_token || !scope || !email || expires_at == value->end()
        || !expires_at->is_number_unsigned())
        return std::nullopt;
    return Credential{.access_token = *access_token,
        .refresh_token = *refresh_token,
        .expires_at = expires_at->get<std::uint64_t>(),
        .scope = *scope,
        .email = *email};
}

tl::expected<std::optional<Credential>, std::string> load_credential(keychain::KeychainCache& keychain,
    std::string_view account, std::stop_token stop, keychain::KeychainPatience patience)
{
    return load_stored_record(keychain, account, read_credential_json, stop, patience);
}

tl::expected<void, std::string> save_credential(keychain::KeychainCache& keychain, std::string_view account,
    const Credential& credential, std::stop_token stop, keychain::KeychainPatience patience)
{
    auto text = write_credential_json(credential);
    if (!text)
        return tl::make_unexpected(text.error());
    return save_stored_record(keychain, account, std::move(*text), stop, patience);
}

} // namespace mirel_desktop_lib::connections

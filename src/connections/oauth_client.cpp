/*
 * Turns Google's Desktop client file into an id and a secret, refusing a file that is too long,
 * not JSON, not a Desktop client or incomplete, each with its own sentence. An imported client is
 * stored in the Keychain as a two-key JSON record, and reading it back checks only its shape.
 * Loading prefers that stored record and turns to the built-in file text only when nothing is
 * stored.
 */
#include "src/connections/oauth_client.h"

#include <nlohmann/json.hpp>

#include "common/json/unique_keys.h"
#include "common/text/utf8.h"
#include "src/connections/stored_record.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::connections {

namespace {

namespace sentences = mirel_desktop_lib::sentences;

// The nesting limit passed to both the import parser and the stored-record parser.
constexpr std::size_t kMaxDepth = 32;

// Both members as strings, or none.
std::optional<OAuthClient> client_of(const nlohmann::json& object)
{
    if (!object.is_object())
        return std::nullopt;
    auto id = object.find("client_id");
    auto secret = object.find("client_secret");
    if (id == object.end() || secret == object.end() || !id->is_string() || !secret->is_string())
        return std::nullopt;
    return OAuthClient{id->get<std::string>(), secret->get<std::string>()};
}

bool complete(const OAuthClient& client)
{
    const std::string_view id = client.client_id;
    // The id must end with the suffix and hold no white space, and the secret must be non-empty.
    // An id that is the suffix alone passes, and a secret of spaces is kept as written.
    return id.size() >= kClientIdSuffix.size() && id.ends_with(kClientIdSuffix) && !mirel::containsWhiteSpace(id)
        && !client.client_secret.empty();
}

} // namespace

tl::expected<OAuthClient, std::string> parse_oauth_client_json(std::string_view text)
{
    // The size cap is checked before any parsing. A text of exactly kMaxClientFileBytes is read,
    // while one byte more is refused.
    if (text.size() > kMaxClientFileBytes)
        return tl::make_unexpected(std::string(sentences::kChooseDesktopClientJson));
    // A key given twice matters only inside "installed"; that is what is read.
    auto value = mirel::parseWithUniqueKeys(text, {"installed"}, kMaxDepth);
    if (!value) {
        // Only text that is not JSON at all gets the "valid file" sentence. Any other refusal,
        // such as a repeated key inside "installed", reads as not a Desktop client.
        return tl::make_unexpected(std::string(value.error() == mirel::JsonRefusal::NotJson
                ? sentences::kChooseValidClientJson
                : sentences::kNotADesktopClient));
    }
    const nlohmann::json* installed = nullptr;
    if (value->is_object()) {
        if (auto found = value->find("installed"); found != value->end())
            installed = &*found;
    }
    auto client = installed ? client_of(*installed) : std::nullopt;
    if (!client)
        return tl::make_unexpected(std::string(sentences::kNotADesktopClient));
    if (!complete(*client))
        return tl::make_unexpected(std::string(sentences::kClientIncomplete));
    return *client;
}

tl::expected<std::string, std::string> write_stored_client(const OAuthClient& client)
{
    nlohmann::ordered_json record;
    record["client_id"] = client.client_id;
    record["client_secret"] = client.client_secret;
    return encode_stored_record(record);
}

std::optional<OAuthClient> read_stored_client(std::string_view text)
{
    auto value = parse_stored_record(text, kMaxDepth);
    if (!value)
        return std::nullopt;
    return client_of(*value);
}

tl::expected<void, std::string> save_oauth_client(keychain::KeychainCache& keychain, const OAuthClient& client,
    std::stop_token stop, keychain::KeychainPatience patience)
{
    // Encoding comes first, so a client that cannot be encoded never reaches the Keychain.
    auto text = write_stored_client(client);
    if (!text)
        return tl::make_unexpected(text.error());
    return save_stored_record(keychain, kClientAccount, std::move(*text), stop, patience);
}

tl::expected<std::optional<OAuthClient>, std::string> load_oauth_client(
    keychain::KeychainCache& keychain, std::string_view built_in_text, std::stop_token stop,
    keychain::KeychainPatience patience)
{
    auto stored = load_stored_record(keychain, kClientAccount, read_stored_client, stop, patience);
    // An error, such as a damaged record or refused access, or a stored client is returned as it
    // is. Only an empty store falls through to the built-in text.
    if (!stored || *stored)
        return stored;
    // Built-in text made only of Unicode white space means that no client is built in, which is
    // not an error.
    if (mirel::trimUnicodeWhiteSpace(built_in_text).empty())
        return std::nullopt;
    auto client = parse_oauth_client_json(built_in_text);
    if (!client)
        return tl::make_unexpected(client.error());
    return std::optional<OAuthClient>(std::move(*client));
}

} // namespace mirel_desktop_lib::connections

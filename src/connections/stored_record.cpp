/*
 * Writes, reads and stores connection records: encoding turns a JSON encoding error into a
 * sentence, parsing accepts only an object with unique keys within a depth bound, and saving hands
 * the text to the Keychain call and passes back its error.
 */
#include "src/connections/stored_record.h"

#include "common/json/unique_keys.h"

namespace mirel_desktop_lib::connections {

tl::expected<std::string, std::string> encode_stored_record(const nlohmann::ordered_json& record)
{
    try {
        // nlohmann's dump throws when a string holds invalid UTF-8; that becomes the fixed
        // sentence.
        return record.dump();
    } catch (const nlohmann::json::exception&) {
        return tl::make_unexpected(std::string(sentences::kCouldNotEncodeConnectionSettings));
    }
}

std::optional<nlohmann::json> parse_stored_record(std::string_view text, std::size_t max_depth)
{
    auto value = mirel::parseWithUniqueKeys(text, {}, max_depth);
    // Valid JSON that is not an object, such as an array, still gives none.
    if (!value || !value->is_object())
        return std::nullopt;
    return std::move(*value);
}

tl::expected<void, std::string> save_stored_record(keychain::KeychainCache& keychain, std::string_view account,
    std::string text, std::stop_token stop, keychain::KeychainPatience patience)
{
    auto saved = keychain::keychain_call(keychain, account, keychain::KeychainOperation::save(std::move(text)), stop,
        patience);
    if (!saved)
        return tl::make_unexpected(saved.error());
    return {};
}

} // namespace mirel_desktop_lib::connections

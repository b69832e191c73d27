/*
 * Puts a depth check in front of every nlohmann::json parse, so no caller parses a text nested
 * deeper than kMaxJsonDepth. On top of that it reads stored objects whose values are all integers.
 * parseJsonText reports each failure as text. parseJsonOrDiscarded turns each failure into a
 * discarded value, which decodeObjectOfIntegers then handles like any other non-object.
 */
#include "native/llama/JsonText.h"
#include "native/llama/StoredFile.h"

#include <cstdint>

#include "common/fs/files.h"
#include "common/json/json_depth.h"

namespace mirel::llama {

tl::expected<nlohmann::json, std::string> parseJsonText(std::string_view text)
{
    if (!jsonDepthWithin(text, kMaxJsonDepth))
        return tl::make_unexpected("nested more than " + std::to_string(kMaxJsonDepth) + " levels deep");
    try {
        // Malformed text throws here, and the catch returns the library's message, which holds
        // "parse error" for a text such as "{nope".
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        return tl::make_unexpected(std::string(error.what()));
    }
}

nlohmann::json parseJsonOrDiscarded(std::string_view text)
{
    if (!jsonDepthWithin(text, kMaxJsonDepth))
        return nlohmann::json(nlohmann::json::value_t::discarded);
    // With allow_exceptions false, a malformed text gives a discarded value instead of throwing.
    return nlohmann::json::parse(text, nullptr, false);
}

std::map<std::string, std::int64_t> readObjectOfIntegers(const std::filesystem::path& path)
{
    auto text = readStoredFile(path);
    return text ? decodeObjectOfIntegers(*text) : std::map<std::string, std::int64_t>{};
}

std::map<std::string, std::int64_t> decodeObjectOfIntegers(std::string_view text)
{
    std::map<std::string, std::int64_t> values;
    auto object = parseJsonOrDiscarded(text);
    if (!object.is_object())
        return values;
    for (const auto& [name, value] : object.items()) {
        // One non-integer value empties the whole result instead of skipping that key:
        // {"a":1,"b":"x"} gives an empty map.
        if (!value.is_number_integer())
            return {};
        // An unsigned value above INT64_MAX, such as 2^63, would not fit the int64 read below, so
        // the object is refused.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX)
            return {};
        values[name] = value.get<std::int64_t>();
    }
    return values;
}

} // namespace mirel::llama

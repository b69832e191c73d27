/*
 * Turns members of parsed JSON into typed values: each reader gives either the value or a message
 * naming the key and the expected type, built by wrongType. Readers never convert between kinds,
 * so the string "5" is not an integer. The header's required and optional templates look up a
 * member and pass it, with its key, to one of these readers. findMember and nonNegativeInteger
 * give none instead of a message, and a missing member's null pointer passes straight through
 * nonNegativeInteger as none.
 */
#include "common/json/fields.h"

#include <cmath>
#include <limits>

namespace mirel::json_fields {

// With key "port" and expected "an integer" this gives: The value for key "port" is not an
// integer.
std::string wrongType(std::string_view key, std::string_view expected)
{
    return "The value for key \"" + std::string(key) + "\" is not " + std::string(expected) + ".";
}

const nlohmann::json* findMember(const nlohmann::json& object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    // The pointer points into `object` and is usable only while `object` lives unchanged.
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::uint64_t> nonNegativeInteger(const nlohmann::json* value)
{
    if (value == nullptr)
        return std::nullopt;
    if (value->is_number_unsigned())
        return value->get<std::uint64_t>();
    // Signed storage: -1 gives none, 5 gives 5. A float such as 5.0 is neither kind and also gives
    // none.
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value->get<std::int64_t>());
    return std::nullopt;
}

Read<std::string> asString(const nlohmann::json& value, std::string_view key)
{
    if (!value.is_string())
        return tl::make_unexpected(wrongType(key, "a string"));
    return value.get<std::string>();
}

Read<std::int64_t> asInt64(const nlohmann::json& value, std::string_view key)
{
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        auto n = value.get<std::uint64_t>();
        // An unsigned value above the int64 maximum falls through to the error at the end.
        if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(n);
    } else if (value.is_number_float()) {
        // A float counts only when it is whole: 3.0 gives 3, while 3.5 is refused.
        double d = value.get<double>();
        // 9.2e18 is the first double past the int64 range.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9.2e18 && d <= 9.2e18)
            return static_cast<std::int64_t>(d);
    }
    return tl::make_unexpected(wrongType(key, "an integer"));
}

Read<bool> asBool(const nlohmann::json& value, std::string_view key)
{
    if (!value.is_boolean())
        return tl::make_unexpected(wrongType(key, "a boolean"));
    return value.get<bool>();
}

Read<std::vector<std::string>> asStringArray(const nlohmann::json& value, std::string_view key)
{
    if (!value.is_array())
        return tl::make_unexpected(wrongType(key, "an array of strings"));
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const auto& element : value) {
        // One element of another kind, as in ["a", 1], refuses the whole array; an empty array
        // gives an empty vector.
        if (!element.is_string())
            return tl::make_unexpected(wrongType(key, "an array of strings"));
        out.push_back(element.get<std::string>());
    }
    return out;
}

} // namespace mirel::json_fields

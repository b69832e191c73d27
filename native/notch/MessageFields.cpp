/*
 * Every reader goes through member, which gives null for a non-object or an absent key, so a
 * missing field or one of another JSON type yields nullopt and never throws.
 */
#include "native/notch/MessageFields.h"

#include <limits>

namespace mirel::notch {

const nlohmann::json* member(const nlohmann::json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    // Points into `object`, so it is valid only while that value is alive and unchanged.
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> textField(const nlohmann::json& object, const char* key)
{
    const auto* value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<bool> boolField(const nlohmann::json& object, const char* key)
{
    const auto* value = member(object, key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<std::int64_t> integerField(const nlohmann::json& object, const char* key)
{
    const auto* value = member(object, key);
    if (!value)
        return std::nullopt;
    // nlohmann stores non-negative integers parsed from text as unsigned, so a value above
    // INT64_MAX, e.g. 9223372036854775808, counts as missing instead of wrapping negative.
    if (value->is_number_unsigned()) {
        auto number = value->get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    return std::nullopt;
}

std::optional<double> numberField(const nlohmann::json& object, const char* key)
{
    const auto* value = member(object, key);
    // Integers are converted too; beyond 2^53 the double may round.
    if (!value || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

} // namespace mirel::notch

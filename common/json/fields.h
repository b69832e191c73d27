#pragma once
// Typed reads of JSON object members, for decoders that must refuse a value
// of the wrong type with a readable description instead of guessing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace mirel::json_fields {

template <typename T>
using Read = tl::expected<T, std::string>;

[[nodiscard]] Read<std::string> asString(const nlohmann::json& value, std::string_view key);
// An integer that fits in 64 signed bits; a number with a fraction is refused.
[[nodiscard]] Read<std::int64_t> asInt64(const nlohmann::json& value, std::string_view key);
[[nodiscard]] Read<bool> asBool(const nlohmann::json& value, std::string_view key);
[[nodiscard]] Read<std::vector<std::string>> asStringArray(const nlohmann::json& value, std::string_view key);

// A member that must be present and not null.
template <typename Reader>
auto required(const nlohmann::json& object, const char* key, Reader reader) -> decltype(reader(object, key))
{
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return tl::make_unexpected("Missing value for key \"" + std::string(key) + "\".");
    return reader(*found, key);
}

// A member that may be absent or null.
template <typename Reader>
auto optional(const nlohmann::json& object, const char* key, Reader reader)
    -> Read<std::optional<typename decltype(reader(object, key))::value_type>>
{
    using Value = typename decltype(reader(object, key))::value_type;
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::optional<Value>();
    auto value = reader(*found, key);
    if (!value)
        return tl::make_unexpected(value.error());
    return std::optional<Value>(std::move(*value));
}

// The member `key` of `object`; none when `object` is not an object or
// has no such member.
const nlohmann::json* findMember(const nlohmann::json& object, std::string_view key);

// A non-negative whole JSON number, however it is stored (parsed JSON keeps
// these as unsigned, values built in code may be signed); none otherwise.
std::optional<std::uint64_t> nonNegativeInteger(const nlohmann::json* value);

// The description of a value of the wrong type.
std::string wrongType(std::string_view key, std::string_view expected);

} // namespace mirel::json_fields

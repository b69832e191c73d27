#pragma once
// Reads of inbound message fields with the widget's one rule: a field of
// another JSON type counts as missing.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace mirel::notch {

const nlohmann::json* member(const nlohmann::json& object, const char* key);
std::optional<std::string> textField(const nlohmann::json& object, const char* key);
std::optional<bool> boolField(const nlohmann::json& object, const char* key);
// A JSON integer that fits in 64 signed bits; a number with a fraction is not one.
std::optional<std::int64_t> integerField(const nlohmann::json& object, const char* key);
// Any JSON number, as a double.
std::optional<double> numberField(const nlohmann::json& object, const char* key);

} // namespace mirel::notch

#pragma once
// The text of a field of a widget's message ("id", "tabId"): the channel
// keeps prompts and replies by them, and a message may lack them or carry
// something else there.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace mirel_desktop_lib::notch {

// None when `message` is no object or its `key` holds no text.
inline std::optional<std::string> text_field(const nlohmann::json& message, const char* key)
{
    if (!message.is_object())
        return std::nullopt;
    auto field = message.find(key);
    if (field == message.end() || !field->is_string())
        return std::nullopt;
    return field->get<std::string>();
}

} // namespace mirel_desktop_lib::notch

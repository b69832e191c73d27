#pragma once
// The names events may have, for the emitter and for the page that listens:
// letters, digits and "-", "/", ":", "_", at least one.

#include <string_view>

namespace mirel_desktop_lib::shell {

[[nodiscard]] inline bool valid_event_name(std::string_view name)
{
    if (name.empty())
        return false;
    for (char c : name) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
            || c == '/' || c == ':' || c == '_';
        if (!allowed)
            return false;
    }
    return true;
}

} // namespace mirel_desktop_lib::shell

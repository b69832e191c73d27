#pragma once
// The pace of a watch on a peer (a process, a page) while something waits on
// it: how often it looks, and the silence after which the peer counts as
// hung. Tests shorten both through a hook written "INTERVAL_MS,SILENCE_MS".
// Header-only: a library loaded into a program reads it with its own copy.

#include <charconv>
#include <chrono>
#include <optional>
#include <string_view>

namespace mirel {

struct WatchTiming {
    // The pause between two looks.
    std::chrono::milliseconds interval{1000};
    // How long the peer may stay silent before it counts as hung.
    std::chrono::milliseconds silence{6000};
};

// "INTERVAL_MS,SILENCE_MS", both above zero; anything else: none.
[[nodiscard]] inline std::optional<WatchTiming> parseWatchTiming(std::string_view text)
{
    auto comma = text.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    auto number = [](std::string_view part) -> std::optional<int> {
        int value = 0;
        auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (error != std::errc() || end != part.data() + part.size() || value <= 0)
            return std::nullopt;
        return value;
    };
    auto interval = number(text.substr(0, comma));
    auto silence = number(text.substr(comma + 1));
    if (!interval || !silence)
        return std::nullopt;
    return WatchTiming{std::chrono::milliseconds(*interval), std::chrono::milliseconds(*silence)};
}

} // namespace mirel

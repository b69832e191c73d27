#pragma once
// The pace of a watch on a peer process while a request waits on it: how
// often it looks, and how long the peer may stay silent before it counts as
// hung. Tests shorten both through a hook of "INTERVAL_MS,SILENCE_MS".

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

// "INTERVAL_MS,SILENCE_MS", both whole numbers above zero; anything else: none.
std::optional<WatchTiming> parseWatchTiming(std::string_view text);

} // namespace mirel

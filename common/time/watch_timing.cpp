/*
 * Reads an "INTERVAL_MS,SILENCE_MS" hook value into a WatchTiming. It splits at the first comma
 * and requires both parts to be positive whole numbers.
 */
#include "common/time/watch_timing.h"

#include <charconv>

namespace mirel {

namespace {

std::optional<int> positiveNumber(std::string_view text)
{
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars must use the whole part: in "250,3000,1" it stops at the second comma, so end
    // falls short. A value too large for int sets an error.
    if (error != std::errc() || end != text.data() + text.size() || value <= 0)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<WatchTiming> parseWatchTiming(std::string_view text)
{
    auto comma = text.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    auto interval = positiveNumber(text.substr(0, comma));
    auto silence = positiveNumber(text.substr(comma + 1));
    if (!interval || !silence)
        return std::nullopt;
    return WatchTiming{std::chrono::milliseconds(*interval), std::chrono::milliseconds(*silence)};
}

} // namespace mirel

#pragma once
// A bounded wait for a condition that another process brings about. The
// bound only catches a hang: a condition that holds ends the wait at once,
// so a long bound costs nothing and a busy machine cannot outlast it.

#include <chrono>
#include <optional>
#include <thread>

namespace mirel::testing {

// Polls `condition` every 20 ms until it holds or `limit` passes.
template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// For figures that tests print (never assert): the time from `since` until
// `condition` holds, polled every millisecond; none when `limit` passed.
template <typename Condition>
std::optional<std::chrono::milliseconds> timeUntil(std::chrono::steady_clock::time_point since, Condition condition,
    std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    while (!condition()) {
        if (std::chrono::steady_clock::now() > since + limit)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since);
}

} // namespace mirel::testing

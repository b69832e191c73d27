#pragma once
// A bounded wait for a condition that another process brings about. The
// bound only catches a hang: a condition that holds ends the wait at once,
// so a long bound costs nothing and a busy machine cannot outlast it.

#include <chrono>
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

} // namespace mirel::testing

#pragma once
// Runs Qt's event loop until what a test waits for holds: for tests of
// windows on a real X server, whose answers come as events.

#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <QEventLoop>

namespace mirel::notch::testing {

// False once `limit` has passed without `condition` holding: a bound that
// only catches a hang.
template <typename Condition>
bool runUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace mirel::notch::testing

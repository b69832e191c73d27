#pragma once
// Waiting for the sound server's answers on its client library's threaded
// loop. A local server answers in milliseconds; one that accepted the
// connection and then went quiet must hold neither a session nor quitting,
// so every wait has a limit and gives up at once when its work is no
// longer wanted.

#include <chrono>
#include <functional>
#include <stop_token>

#include <pulse/thread-mainloop.h>

namespace mirel::notch {

inline constexpr std::chrono::milliseconds kServerAnswerLimit{3'000};

// With `loop` locked: waits until `done` holds. False when `limit` passed
// or `stop` was requested first (looked at every 100 ms).
bool waitForServer(pa_threaded_mainloop* loop, const std::function<bool()>& done, std::stop_token stop,
    std::chrono::milliseconds limit = kServerAnswerLimit);

} // namespace mirel::notch

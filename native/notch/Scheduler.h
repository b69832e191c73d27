#pragma once
// Delayed work on the main thread (the 0.05 s to 18 s waits of the widget),
// behind an interface so that tests run it in virtual time.

#include <chrono>
#include <functional>

namespace mirel::notch {

class Scheduler {
public:
    virtual ~Scheduler() = default;
    // Runs `work` on the main thread once `delay` has passed.
    virtual void after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
};

} // namespace mirel::notch

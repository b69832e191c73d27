#pragma once
// Delayed work of one owner on the main thread, dropped once the owner is
// gone: a part of the widget that goes away never runs work it left behind.

#include <chrono>
#include <functional>
#include <memory>

#include "native/notch/Scheduler.h"

namespace mirel::notch {

class Later {
public:
    explicit Later(Scheduler& scheduler) : scheduler_(scheduler) {}
    ~Later() { *alive_ = false; }
    Later(const Later&) = delete;
    Later& operator=(const Later&) = delete;

    // Runs `work` once `delay` has passed, unless this has gone by then.
    void after(std::chrono::milliseconds delay, std::function<void()> work)
    {
        scheduler_.after(delay, [alive = std::weak_ptr<bool>(alive_), work = std::move(work)] {
            if (auto owner = alive.lock(); owner && *owner)
                work();
        });
    }

private:
    Scheduler& scheduler_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace mirel::notch

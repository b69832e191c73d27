/*
 * Gives code a clock with two readings: a monotonic one for waits and a wall one for timestamps.
 * SystemClock reads the standard clocks through one process-wide instance. ManualClock holds both
 * readings under one mutex, so a test can move it from one thread while code under test reads it
 * from another. advance moves both readings by the same span, while setWall moves only the wall
 * reading.
 */
#pragma once
// Clocks that tests can replace: waits and limits use `now` (monotonic),
// timestamps that are stored or shown use `wallNow`.

#include <atomic>
#include <chrono>
#include <mutex>

namespace mirel {

class Clock {
public:
    using Steady = std::chrono::steady_clock;
    using Wall = std::chrono::system_clock;

    virtual ~Clock() = default;
    virtual Steady::time_point now() const = 0;
    virtual Wall::time_point wallNow() const = 0;
};

class SystemClock final : public Clock {
public:
    Steady::time_point now() const override { return Steady::now(); }
    Wall::time_point wallNow() const override { return Wall::now(); }
    // A function-local static is built once on first call, and the language makes that first build
    // thread-safe, so every caller gets the same object.
    static const SystemClock& shared()
    {
        static SystemClock clock;
        return clock;
    }
};

// A clock that moves only when told to.
class ManualClock final : public Clock {
public:
    explicit ManualClock(Wall::time_point wallStart = Wall::time_point(std::chrono::seconds(1'800'000'000)))
        : steady_(Steady::time_point(std::chrono::hours(1)))
        , wall_(wallStart)
    {
    }

    Steady::time_point now() const override
    {
        std::lock_guard lock(mutex_);
        return steady_;
    }
    Wall::time_point wallNow() const override
    {
        std::lock_guard lock(mutex_);
        return wall_;
    }
    void advance(std::chrono::nanoseconds by)
    {
        std::lock_guard lock(mutex_);
        steady_ += by;
        // duration_cast truncates any part of `by` finer than the wall clock's tick, so the wall
        // reading can move slightly less than the steady one.
        wall_ += std::chrono::duration_cast<Wall::duration>(by);
    }
    void setWall(Wall::time_point to)
    {
        std::lock_guard lock(mutex_);
        wall_ = to;
    }

private:
    mutable std::mutex mutex_;
    Steady::time_point steady_;
    Wall::time_point wall_;
};

} // namespace mirel

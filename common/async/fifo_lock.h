#pragma once
// A lock handed out in the order it was asked for. A plain mutex lets a late
// caller overtake one that has waited longer; the Google operations, the
// review slot, the Keychain worker and downloads promise their callers
// first come, first served. Every wait is bounded by a stop token or a
// deadline, and a waiter that gives up leaves the queue without disturbing
// the order of the others.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stop_token>

#include "common/time/clock.h"

namespace mirel {

class FifoLock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    FifoLock() = default;
    FifoLock(const FifoLock&) = delete;
    FifoLock& operator=(const FifoLock&) = delete;

    // Takes the lock only when it is free and nobody is queued for it.
    [[nodiscard]] bool tryLock();
    // Queues and waits for the lock until it is granted (true) or the stop
    // request or the deadline comes first (false, the queue left).
    [[nodiscard]] bool lockUntil(TimePoint deadline, std::stop_token stop = {})
    {
        return lockUntil(SystemClock::shared(), deadline, stop);
    }
    // The same with the deadline on `clock`; the place in line is kept for
    // the whole wait.
    [[nodiscard]] bool lockUntil(const Clock& clock, TimePoint deadline, std::stop_token stop = {});
    [[nodiscard]] bool lock(std::stop_token stop) { return lockUntil(TimePoint::max(), stop); }
    void unlock();

    // Holds the lock it was given until it is destroyed or released.
    class Guard {
    public:
        Guard() = default;
        Guard(Guard&& other) noexcept : lock_(other.lock_) { other.lock_ = nullptr; }
        Guard& operator=(Guard&& other) noexcept
        {
            if (this != &other) {
                release();
                lock_ = other.lock_;
                other.lock_ = nullptr;
            }
            return *this;
        }
        ~Guard() { release(); }
        explicit operator bool() const { return lock_ != nullptr; }
        void release()
        {
            if (lock_)
                lock_->unlock();
            lock_ = nullptr;
        }

    private:
        friend class FifoLock;
        explicit Guard(FifoLock* lock) : lock_(lock) {}
        FifoLock* lock_ = nullptr;
    };

    // The same as the calls above, with the lock held by the guard; an
    // empty guard when it was not taken.
    [[nodiscard]] Guard tryAcquire() { return Guard(tryLock() ? this : nullptr); }
    [[nodiscard]] Guard acquireUntil(TimePoint deadline, std::stop_token stop = {})
    {
        return Guard(lockUntil(deadline, stop) ? this : nullptr);
    }
    [[nodiscard]] Guard acquireUntil(const Clock& clock, TimePoint deadline, std::stop_token stop = {})
    {
        return Guard(lockUntil(clock, deadline, stop) ? this : nullptr);
    }
    [[nodiscard]] Guard acquire(std::stop_token stop) { return acquireUntil(TimePoint::max(), stop); }

    // For tests and assertions only: whether the lock is held, and how many
    // callers wait for it.
    bool held() const;
    std::size_t queued() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    bool held_ = false;
    std::uint64_t nextTicket_ = 0;
    std::deque<std::uint64_t> queue_;
};

} // namespace mirel

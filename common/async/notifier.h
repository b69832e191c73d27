#pragma once
// A wake-all signal without memory: a waiter is woken by a notification that
// happens after it subscribed; a notification with nobody subscribed is lost.
// Cancel buttons use it: pressing one while nothing runs must not cancel the
// next operation.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>

namespace mirel {

class Notifier {
public:
    // A place in the notifier's history; wait on it to learn of every
    // notification after this point.
    class Ticket {
    public:
        // True once a notification has come after the ticket was taken.
        bool notified() const;
        // Blocks until a notification, the stop request or the deadline,
        // whichever is first; true when notified.
        bool waitUntil(std::chrono::steady_clock::time_point deadline, std::stop_token stop = {}) const;
        bool wait(std::stop_token stop) const { return waitUntil(std::chrono::steady_clock::time_point::max(), stop); }

    private:
        friend class Notifier;
        Ticket(const Notifier& owner, std::uint64_t generation) : owner_(&owner), generation_(generation) {}
        const Notifier* owner_;
        std::uint64_t generation_;
    };

    Ticket subscribe() const;
    void notifyAll();

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    std::uint64_t generation_ = 0;
};

} // namespace mirel

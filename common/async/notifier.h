#pragma once
// A wake-all signal without memory: a waiter is woken by a notification that
// happens after it subscribed; a notification with nobody subscribed is lost.
// Cancel buttons use it: pressing one while nothing runs must not cancel the
// next operation.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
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

    // Runs `callback` on the notifying thread for every notification that
    // comes while the returned guard lives; once the guard is gone the
    // callback is never called again. For waits that cannot block on the
    // notifier itself (a poll on a pipe): the callback wakes them. It must be
    // short and must not call back into this notifier.
    class Listener {
    public:
        Listener(Listener&& other) noexcept;
        Listener& operator=(Listener&&) = delete;
        Listener(const Listener&) = delete;
        ~Listener();

    private:
        friend class Notifier;
        using Entry = std::list<std::function<void()>>::iterator;
        Listener(Notifier& owner, Entry entry) : owner_(&owner), entry_(entry) {}
        Notifier* owner_;
        Entry entry_;
    };

    Ticket subscribe() const;
    [[nodiscard]] Listener listen(std::function<void()> callback);
    void notifyAll();

private:
    std::mutex listenersMutex_;
    std::list<std::function<void()>> listeners_;

    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    std::uint64_t generation_ = 0;
};

} // namespace mirel

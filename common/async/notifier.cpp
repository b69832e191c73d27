/*
 * Counts notifications in a generation number guarded by one mutex. A ticket records the
 * generation when it is taken and counts as notified once that number differs, so a notification
 * from before the subscription is never seen. Listener callbacks live in a list under a second
 * mutex and run on the notifying thread after the waiters are woken.
 */
#include "common/async/notifier.h"

namespace mirel {

Notifier::Ticket Notifier::subscribe() const
{
    std::lock_guard lock(mutex_);
    return Ticket(*this, generation_);
}

Notifier::Listener Notifier::listen(std::function<void()> callback)
{
    std::lock_guard lock(listenersMutex_);
    listeners_.push_front(std::move(callback));
    // A list iterator stays valid while other entries are added or erased, so the listener can
    // later erase exactly its own callback.
    return Listener(*this, listeners_.begin());
}

Notifier::Listener::Listener(Listener&& other) noexcept
    : owner_(other.owner_)
    , entry_(other.entry_)
{
    other.owner_ = nullptr;
}

Notifier::Listener::~Listener()
{
    if (!owner_)
        return;
    // Taken under the same lock the callbacks run under: after this no
    // callback of ours is running or will run.
    std::lock_guard lock(owner_->listenersMutex_);
    owner_->listeners_.erase(entry_);
}

void Notifier::notifyAll()
{
    {
        std::lock_guard lock(mutex_);
        ++generation_;
    }
    changed_.notify_all();
    std::lock_guard lock(listenersMutex_);
    for (const auto& callback : listeners_)
        callback();
}

bool Notifier::Ticket::notified() const
{
    std::lock_guard lock(owner_->mutex_);
    return owner_->generation_ != generation_;
}

bool Notifier::Ticket::waitUntil(std::chrono::steady_clock::time_point deadline, std::stop_token stop) const
{
    std::unique_lock lock(owner_->mutex_);
    auto moved = [&] { return owner_->generation_ != generation_; };
    if (deadline == std::chrono::steady_clock::time_point::max())
        return owner_->changed_.wait(lock, stop, moved);
    return owner_->changed_.wait_until(lock, stop, deadline, moved);
}

} // namespace mirel

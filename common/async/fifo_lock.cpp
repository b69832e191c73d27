/*
 * Hands the lock out in ticket order: each waiter draws a rising ticket and queues it, and it is
 * granted only when the lock is free and its ticket is first. Unlocking and each give-up wake
 * every waiter so that the new front checks again.
 */
#include "common/async/fifo_lock.h"

#include <algorithm>

#include "common/time/deadline.h"

namespace mirel {

bool FifoLock::tryLock()
{
    std::lock_guard lock(mutex_);
    // A queued waiter may already be woken but not yet running; refusing here keeps a try from
    // overtaking it.
    if (held_ || !queue_.empty())
        return false;
    held_ = true;
    return true;
}

bool FifoLock::lockUntil(const Clock& clock, TimePoint deadline, std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = nextTicket_++;
    queue_.push_back(ticket);
    auto granted = [&] { return !held_ && queue_.front() == ticket; };
    if (!waitOnClock(changed_, lock, clock, deadline, stop, granted)) {
        queue_.erase(std::find(queue_.begin(), queue_.end(), ticket));
        // The one behind may now be first in line.
        changed_.notify_all();
        return false;
    }
    queue_.pop_front();
    held_ = true;
    return true;
}

void FifoLock::unlock()
{
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    changed_.notify_all();
}

bool FifoLock::held() const
{
    std::lock_guard lock(mutex_);
    return held_;
}

std::size_t FifoLock::queued() const
{
    std::lock_guard lock(mutex_);
    return queue_.size();
}

} // namespace mirel

#include "common/async/notifier.h"

namespace mirel {

Notifier::Ticket Notifier::subscribe() const
{
    std::lock_guard lock(mutex_);
    return Ticket(*this, generation_);
}

void Notifier::notifyAll()
{
    {
        std::lock_guard lock(mutex_);
        ++generation_;
    }
    changed_.notify_all();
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

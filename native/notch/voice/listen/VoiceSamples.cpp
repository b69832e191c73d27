/*
 * Implements the locked sample buffer. The capture thread appends samples and fires the one
 * pending wait once the requested count is buffered. The listen loop takes everything and then
 * registers its next wait.
 */
#include "native/notch/voice/listen/VoiceSamples.h"

#include <utility>

namespace mirel::notch {

void VoiceSamples::append(std::span<const float> samples)
{
    std::function<void()> ready;
    {
        std::lock_guard hold(lock_);
        samples_.insert(samples_.end(), samples.begin(), samples.end());
        appended_ += samples.size();
        // Example: with 960,000 samples buffered, appending 10 erases the 10 oldest, while
        // appended_ still counts all 960,010.
        if (samples_.size() > kBound)
            samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(samples_.size() - kBound));
        // std::exchange clears the wait while the lock is held, so a second append cannot call it
        // again.
        if (ready_ && samples_.size() >= wanted_)
            ready = std::exchange(ready_, nullptr);
    }
    // Called without the lock: the waiter may take the samples at once.
    if (ready)
        ready();
}

std::vector<float> VoiceSamples::take()
{
    std::lock_guard hold(lock_);
    std::vector<float> taken(samples_.begin(), samples_.end());
    samples_.clear();
    return taken;
}

void VoiceSamples::whenHolding(std::size_t count, std::function<void()> ready)
{
    {
        std::lock_guard hold(lock_);
        if (samples_.size() < count) {
            wanted_ = count;
            ready_ = std::move(ready);
            return;
        }
        // Enough is already buffered, so any earlier wait is dropped rather than left to fire
        // later.
        ready_ = nullptr;
    }
    ready();
}

void VoiceSamples::cancelWait()
{
    std::lock_guard hold(lock_);
    ready_ = nullptr;
}

std::uint64_t VoiceSamples::appended() const
{
    std::lock_guard hold(lock_);
    return appended_;
}

} // namespace mirel::notch

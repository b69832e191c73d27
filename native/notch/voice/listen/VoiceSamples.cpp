#include "native/notch/voice/listen/VoiceSamples.h"

namespace mirel::notch {

void VoiceSamples::append(std::span<const float> samples)
{
    std::lock_guard hold(lock_);
    samples_.insert(samples_.end(), samples.begin(), samples.end());
    if (samples_.size() > kBound)
        samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(samples_.size() - kBound));
}

std::vector<float> VoiceSamples::take()
{
    std::lock_guard hold(lock_);
    std::vector<float> taken(samples_.begin(), samples_.end());
    samples_.clear();
    return taken;
}

} // namespace mirel::notch

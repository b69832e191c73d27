#pragma once
// The captured 16 kHz samples between the capture thread and the listen
// loop. The lock is held only to append or take, never while either side
// works on the samples. The buffer keeps at most a minute: a loop that
// stalls must not let memory grow without bound.

#include <cstddef>
#include <mutex>
#include <span>
#include <vector>

namespace mirel::notch {

class VoiceSamples {
public:
    static constexpr std::size_t kBound = 960'000; // 60 s at 16 kHz

    // Appends; beyond the bound the oldest samples go.
    void append(std::span<const float> samples);
    // Every buffered sample, oldest first; the buffer is left empty (its
    // storage stays for the next appends).
    std::vector<float> take();

private:
    std::mutex lock_;
    std::vector<float> samples_;
};

} // namespace mirel::notch

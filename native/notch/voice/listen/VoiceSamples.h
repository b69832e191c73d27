#pragma once
// The captured 16 kHz samples between the capture thread and the listen
// loop. The lock is held only to append, take or register the loop's
// wait, never while either side works on the samples. The buffer keeps at
// most a minute: a loop that stalls must not let memory grow without bound.

#include <cstddef>
#include <cstdint>
#include <functional>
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
    // Calls `ready` once, as soon as at least `count` samples are buffered:
    // at once when they are, else from the thread that appends them. A
    // later call replaces a wait not yet called, as `cancelWait` ends it.
    void whenHolding(std::size_t count, std::function<void()> ready);
    void cancelWait();
    // How many samples were ever appended: a reader tells by it whether any
    // came since it last looked, even when they are not taken yet.
    std::uint64_t appended() const;

private:
    mutable std::mutex lock_;
    std::vector<float> samples_;
    std::uint64_t appended_ = 0;
    std::size_t wanted_ = 0;
    std::function<void()> ready_;
};

} // namespace mirel::notch

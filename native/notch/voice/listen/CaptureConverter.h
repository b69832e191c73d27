#pragma once
// Turns the input device's buffers (interleaved 32-bit floats at its own
// rate and channel count) into the recognizers' form: 16 kHz, one channel.
// Channels are averaged; the rate is changed by averaging the input that
// each output sample covers when going down (which also keeps what lies
// above 8 kHz from folding back into speech), by linear interpolation when
// going up. The few input samples that a buffer leaves over are carried
// into the next, so buffer edges leave no clicks.
//
// Used from the capture thread only.

#include <cstddef>
#include <span>
#include <vector>

namespace mirel::notch {

class CaptureConverter {
public:
    static constexpr double kOutputRate = 16'000;

    CaptureConverter(double inputRate, unsigned channels);

    // The most frames one input buffer of `frames` frames can yield: the
    // whole part of frames × 16,000 ÷ rate, plus 16.
    static std::size_t capacity(std::size_t frames, double inputRate);

    // One input buffer of `frames` frames; never more than `capacity`.
    std::vector<float> convert(std::span<const float> interleaved, std::size_t frames);

private:
    double inputRate_;
    unsigned channels_;
    double step_;
    // Mono input not yet consumed, and where the next output sample
    // starts within it.
    std::vector<float> carry_;
    double position_ = 0;
};

} // namespace mirel::notch

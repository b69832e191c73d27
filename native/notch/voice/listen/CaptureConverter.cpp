/*
 * Converts each capture buffer to 16 kHz mono in two passes. First, the frames are averaged across
 * channels and appended to carry_. Then output samples are drawn from carry_ at step_ input
 * samples apiece, the whole samples consumed are dropped, and position_ keeps the fractional
 * remainder. Calls must come in buffer order from one thread, because carry_ and position_ carry
 * state from one call to the next.
 */
#include "native/notch/voice/listen/CaptureConverter.h"

#include <algorithm>
#include <cmath>

namespace mirel::notch {

CaptureConverter::CaptureConverter(double inputRate, unsigned channels)
    : inputRate_(inputRate)
    , channels_(std::max(1u, channels))
    , step_(inputRate / kOutputRate)
{
}

std::size_t CaptureConverter::capacity(std::size_t frames, double inputRate)
{
    return static_cast<std::size_t>(std::floor(static_cast<double>(frames) * kOutputRate / inputRate)) + 16;
}

std::vector<float> CaptureConverter::convert(std::span<const float> interleaved, std::size_t frames)
{
    // Frames beyond what the span actually holds are ignored.
    frames = std::min(frames, interleaved.size() / channels_);
    std::size_t limit = capacity(frames, inputRate_);
    carry_.reserve(carry_.size() + frames);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        float sum = 0;
        for (unsigned channel = 0; channel < channels_; ++channel)
            sum += interleaved[frame * channels_ + channel];
        carry_.push_back(sum / static_cast<float>(channels_));
    }

    std::vector<float> out;
    out.reserve(limit);
    const double available = static_cast<double>(carry_.size());
    if (step_ >= 1) {
        while (position_ + step_ <= available && out.size() < limit) {
            auto first = static_cast<std::size_t>(position_);
            // At 44.1 kHz, position 2.75625 averages samples 2 to 4; a span shorter than one
            // sample still takes one.
            auto last = std::max(first + 1, static_cast<std::size_t>(position_ + step_));
            double sum = 0;
            for (std::size_t i = first; i < last; ++i)
                sum += carry_[i];
            out.push_back(static_cast<float>(sum / static_cast<double>(last - first)));
            position_ += step_;
        }
    } else {
        // Interpolation also reads the next sample, so the last sample waits for the following
        // buffer.
        while (position_ + 1 < available && out.size() < limit) {
            auto index = static_cast<std::size_t>(position_);
            double fraction = position_ - static_cast<double>(index);
            out.push_back(static_cast<float>(carry_[index] * (1 - fraction) + carry_[index + 1] * fraction));
            position_ += step_;
        }
    }
    // At 48 kHz one 4,096-frame buffer yields 1,365 samples and ends at position 4,095, leaving
    // one sample carried with position 0.
    auto used = static_cast<std::size_t>(std::min(std::floor(position_), available));
    carry_.erase(carry_.begin(), carry_.begin() + static_cast<std::ptrdiff_t>(used));
    position_ -= static_cast<double>(used);
    return out;
}

} // namespace mirel::notch

// The voice activity detector: chunk energy against a noise floor that
// tracks the room.

#include <algorithm>
#include <cmath>
#include <vector>

#include "native/notch/voice/listen/VoiceActivity.h"

namespace mirel::notch {

namespace {

// 16 ms at 16 kHz: shorter than the pauses between syllables.
constexpr std::size_t kFrame = 256;
// A chunk whose level is within this of its quieter frames' (the 25th
// percentile, which a gap between syllables reaches and a single lull of
// rumbling noise does not) sounds the same throughout: a fan, a hiss, a
// hum, noise that swells or fades. Speech comes and goes within a chunk.
constexpr double kUniform = 1.6;
// Under sound that comes and goes, the floor is the level of its quieter
// frames (the room between syllables): it falls there at once and rises
// there at most this much per chunk, so noise that swells beneath speech is
// followed while the speech itself is not.
constexpr double kRise = 1.05;
constexpr double kLowestFloor = 1e-5;

double finite(float sample)
{
    return std::isfinite(sample) ? sample : 0.0;
}

} // namespace

double VoiceActivityDetector::speechProbability(std::span<const float> chunk, StreamState& state) const
{
    if (chunk.empty())
        return 0;
    double sum = 0;
    std::vector<double> frames;
    frames.reserve(chunk.size() / kFrame + 1);
    for (std::size_t at = 0; at < chunk.size(); at += kFrame) {
        auto frame = chunk.subspan(at, std::min(kFrame, chunk.size() - at));
        double energy = 0;
        for (float sample : frame)
            energy += finite(sample) * finite(sample);
        sum += energy;
        // A short tail frame measures too little to count.
        if (frame.size() == kFrame || at == 0)
            frames.push_back(std::sqrt(energy / static_cast<double>(frame.size())));
    }
    double rms = std::sqrt(sum / static_cast<double>(chunk.size()));
    auto quieter = frames.begin() + static_cast<std::ptrdiff_t>(frames.size() / 4);
    std::nth_element(frames.begin(), quieter, frames.end());

    double& floor = state.noiseFloor;
    if (rms <= kUniform * *quieter)
        floor = rms; // the room itself
    else if (*quieter < floor)
        floor = *quieter; // the room is quieter than it was: the gaps say so
    else
        floor = std::min(*quieter, floor * kRise);
    floor = std::max(floor, kLowestFloor);
    // Speech is some 4 times (12 dB) above the floor; 2 times is the middle.
    double ratio = rms / floor;
    return std::clamp((ratio - 1.0) / 2.0, 0.0, 1.0);
}

} // namespace mirel::notch

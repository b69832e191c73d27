#pragma once
// The voice activity detector that the listen loop asks, chunk by chunk,
// whether someone is speaking.

#include <span>

namespace mirel::notch {

// Speech in a chunk is its RMS energy well above the room's noise floor.
// Noise sounds the same all through a chunk, so such a chunk sets the floor
// at its own level: steady or swelling noise of any level is no speech.
// Speech comes and goes between syllables; under it the floor is the level
// of the quieter frames, which it falls to at once and rises to slowly.
class VoiceActivityDetector {
public:
    struct StreamState {
        double noiseFloor = 0.003; // RMS
    };
    explicit VoiceActivityDetector(double threshold = 0.5) : threshold_(threshold) {}
    // Tests script the detector's answers.
    virtual ~VoiceActivityDetector() = default;
    // The probability (0…1) that the chunk holds speech; updates `state`.
    virtual double speechProbability(std::span<const float> chunk, StreamState& state) const;
    bool isSpeech(std::span<const float> chunk, StreamState& state) const
    {
        return speechProbability(chunk, state) >= threshold_;
    }
    double threshold() const { return threshold_; }

private:
    double threshold_;
};

} // namespace mirel::notch

#pragma once
// Audio that the speech engines hand back, turned into the float samples
// playback takes (24,000 Hz, one channel, nominally -1…1). Nothing is
// resampled, so anything at another rate or shape is refused.

#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "native/notch/voice/VoiceError.h"

namespace mirel::notch {

struct SpeechWAV {
    // A RIFF/WAVE file of 16-bit PCM, mono, 24,000 Hz; anything else fails
    // with code 4.
    [[nodiscard]] static tl::expected<std::vector<float>, VoiceError> samples(std::string_view bytes);
};

// The omni model's "audio": base64 of 16-bit little-endian mono PCM. Text
// that is not base64, or decodes to an odd number of bytes, fails with
// code 5.
[[nodiscard]] tl::expected<std::vector<float>, VoiceError> omniSpeechSamples(std::string_view base64);

} // namespace mirel::notch

#pragma once
// One recorded segment as a 16-bit PCM WAV file (mono, little-endian, a
// 44-byte header): the form the desktop's omni model and whisper-cli read.

#include <cstdint>
#include <span>
#include <string>

namespace mirel::notch {

// 1 or more gives 32767; anything else is raised to at least -1 (NaN and
// -inf become -1 too), scaled by 32767 and truncated toward zero.
std::int16_t pcmSample(float sample);

std::string waveFile(std::span<const float> samples, std::uint32_t sampleRate = 16'000);
// The same header over samples already in 16-bit form.
std::string waveFile(std::span<const std::int16_t> samples, std::uint32_t sampleRate);

} // namespace mirel::notch

/*
 * Turns audio samples into a mono 16-bit PCM WAV byte string: a 44-byte RIFF header sized from the
 * sample count and rate, then each sample as two little-endian bytes. Float samples go through
 * pcmSample first, while 16-bit samples are written as they are.
 */
#include "native/notch/voice/WaveFile.h"

#include <cmath>

namespace mirel::notch {

namespace {

void put32(std::string& out, std::uint32_t value)
{
    // Least significant byte first, as RIFF needs: 0x01020304 is written as bytes 04 03 02 01.
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xff));
}

void put16(std::string& out, std::uint16_t value)
{
    out.push_back(static_cast<char>(value & 0xff));
    out.push_back(static_cast<char>(value >> 8));
}

std::string header(std::size_t samples, std::uint32_t sampleRate)
{
    // Two bytes per mono sample: 1600 samples give 3200 data bytes and a 3244-byte file.
    auto dataBytes = static_cast<std::uint32_t>(samples * 2);
    std::string out;
    out.reserve(44 + dataBytes);
    out += "RIFF";
    // Counts everything after this field: the 36 remaining header bytes plus the data.
    put32(out, 36 + dataBytes);
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, 1); // integer PCM
    put16(out, 1); // one channel
    put32(out, sampleRate);
    // The byte rate is the sample rate times the 2-byte block, so 16000 Hz gives 32000.
    put32(out, sampleRate * 2);
    put16(out, 2);
    put16(out, 16);
    out += "data";
    put32(out, dataBytes);
    return out;
}

} // namespace

std::int16_t pcmSample(float sample)
{
    if (sample >= 1.0f)
        return 32767;
    // fmax returns the other operand for NaN, so NaN and -inf become -1.
    double raised = std::fmax(static_cast<double>(sample), -1.0);
    // The cast truncates toward zero, so 0.25 gives 8191.75, which becomes 8191.
    return static_cast<std::int16_t>(raised * 32767.0);
}

std::string waveFile(std::span<const float> samples, std::uint32_t sampleRate)
{
    std::string out = header(samples.size(), sampleRate);
    for (float sample : samples)
        put16(out, static_cast<std::uint16_t>(pcmSample(sample)));
    return out;
}

std::string waveFile(std::span<const std::int16_t> samples, std::uint32_t sampleRate)
{
    std::string out = header(samples.size(), sampleRate);
    for (std::int16_t sample : samples)
        put16(out, static_cast<std::uint16_t>(sample));
    return out;
}

} // namespace mirel::notch

// Arbitrary bytes as the WAV file a test names in place of the microphone:
// nothing may crash the reader, and what it accepts has a format a sound
// server offers, whole frames at most as many as the bytes allow, and
// converts to 16 kHz mono in bounded buffers.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "native/notch/voice/listen/AudioInput.h"
#include "native/notch/voice/listen/CaptureConverter.h"
#include "native/notch/voice/listen/WaveAudioInput.h"

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace mirel::notch;
    auto audio = parseWaveAudio(std::span<const unsigned char>(data, size));
    if (!audio)
        return 0;
    const auto& format = audio->format;
    check(format.channels >= 1 && format.channels <= kMostWaveChannels);
    check(format.sampleRate >= kLowestWaveRate && format.sampleRate <= kHighestWaveRate);
    check(audio->interleaved.size() <= size / 2);
    // As capture hands it over: 4,096-frame buffers.
    CaptureConverter converter(format.sampleRate, format.channels);
    const std::size_t whole = AudioInput::kBufferFrames * format.channels;
    for (std::size_t at = 0; at < audio->interleaved.size(); at += whole) {
        std::vector<float> piece(whole, 0.0f);
        std::copy_n(audio->interleaved.begin() + static_cast<std::ptrdiff_t>(at),
            std::min(whole, audio->interleaved.size() - at), piece.begin());
        auto converted = converter.convert(piece, AudioInput::kBufferFrames);
        check(converted.size() <= CaptureConverter::capacity(AudioInput::kBufferFrames, format.sampleRate));
    }
    return 0;
}

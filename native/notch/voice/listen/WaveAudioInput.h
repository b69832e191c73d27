#pragma once
// A WAV file in place of the microphone, for tests and whole-program tests:
// its format is the file's, and its audio arrives in the same 4,096-frame
// buffers. Paced, a thread of its own plays it in real time and then
// delivers silence, as a quiet room would; unpaced, `start` hands over the
// whole file before it returns, and then nothing.
//
// Reads 16-bit PCM and 32-bit float files, at the rates and channel counts
// a sound server offers (1 to 32 channels, 1,000 to 384,000 Hz); any other
// file is no microphone.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <stop_token>
#include <thread>
#include <vector>

#include "native/notch/voice/listen/AudioInput.h"

namespace mirel::notch {

struct WaveAudio {
    InputFormat format;
    std::vector<float> interleaved;
};

inline constexpr unsigned kMostWaveChannels = 32;
inline constexpr std::uint32_t kLowestWaveRate = 1'000;
inline constexpr std::uint32_t kHighestWaveRate = 384'000;

[[nodiscard]] tl::expected<WaveAudio, std::string> parseWaveAudio(std::span<const unsigned char> bytes);
[[nodiscard]] tl::expected<WaveAudio, std::string> readWaveAudio(const std::filesystem::path& file);

class WaveAudioInput final : public AudioInput {
public:
    WaveAudioInput(std::filesystem::path file, bool paced);
    ~WaveAudioInput() override;

    [[nodiscard]] tl::expected<InputFormat, VoiceError> format(std::stop_token stop = {}) override;
    [[nodiscard]] tl::expected<void, VoiceError> start(const InputFormat& format, Buffer buffer, std::stop_token stop = {}) override;
    void stop() override;

private:
    std::filesystem::path file_;
    bool paced_;
    WaveAudio audio_;
    std::jthread player_;
};

} // namespace mirel::notch

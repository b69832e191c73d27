#pragma once
// A WAV file in place of the microphone, for tests and whole-program tests:
// its format is the file's, and its audio arrives in the same 4,096-frame
// buffers. Paced, a thread of its own plays it in real time and then
// delivers silence, as a quiet room would; unpaced, `start` hands over the
// whole file before it returns, and then nothing.
//
// Reads 16-bit PCM and 32-bit float files, any rate and channel count.

#include <filesystem>
#include <stop_token>
#include <thread>
#include <vector>

#include "native/notch/voice/listen/AudioInput.h"

namespace mirel::notch {

struct WaveAudio {
    InputFormat format;
    std::vector<float> interleaved;
};

tl::expected<WaveAudio, std::string> readWaveAudio(const std::filesystem::path& file);

class WaveAudioInput final : public AudioInput {
public:
    WaveAudioInput(std::filesystem::path file, bool paced);
    ~WaveAudioInput() override;

    tl::expected<InputFormat, VoiceError> format() override;
    tl::expected<void, VoiceError> start(const InputFormat& format, Buffer buffer) override;
    void stop() override;

private:
    std::filesystem::path file_;
    bool paced_;
    WaveAudio audio_;
    std::jthread player_;
};

} // namespace mirel::notch

#pragma once
// The default input of the sound server, through its own client library
// (PipeWire serves the same interface). The format is read once by asking
// the server which source is the default and what that source's rate and
// channel count are; capture then records that source as 32-bit floats at
// its own rate and channel count, in fragments of 4,096 frames. Each answer
// of the server is waited for a few seconds at most.

#include <chrono>
#include <memory>
#include <string>

#include "native/notch/voice/listen/AudioInput.h"

namespace mirel::notch {

class PulseAudioInput final : public AudioInput {
public:
    PulseAudioInput();
    // Each answer of the server is waited for `serverLimit` at most.
    explicit PulseAudioInput(std::chrono::milliseconds serverLimit);
    ~PulseAudioInput() override;
    PulseAudioInput(const PulseAudioInput&) = delete;
    PulseAudioInput& operator=(const PulseAudioInput&) = delete;

    [[nodiscard]] tl::expected<InputFormat, VoiceError> format(std::stop_token stop = {}) override;
    [[nodiscard]] tl::expected<void, VoiceError> start(const InputFormat& format, Buffer buffer, std::stop_token stop = {}) override;
    void stop() override;
    bool waitsOnServer() const override { return true; }

private:
    struct Connection;
    std::chrono::milliseconds serverLimit_;
    std::unique_ptr<Connection> connection_;
};

} // namespace mirel::notch

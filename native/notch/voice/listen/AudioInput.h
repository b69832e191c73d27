#pragma once
// The microphone as the listen loop sees it: the default input's format,
// read once, then its audio in buffers of 4,096 frames (interleaved 32-bit
// floats at that format) handed to a callback on the capture thread.
// The sound server's input is the product's; tests and whole-program
// tests put a WAV file or a script in its place.

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>

#include <tl/expected.hpp>

#include "native/notch/voice/VoiceError.h"

namespace mirel::notch {

struct InputFormat {
    double sampleRate = 0;
    unsigned channels = 0;
};

class AudioInput {
public:
    static constexpr std::size_t kBufferFrames = 4096;
    using Buffer = std::function<void(std::span<const float> interleaved, std::size_t frames)>;

    virtual ~AudioInput() = default;
    // The default input's format; a missing server or device is code 2.
    // Gives up soon after `stop` is requested.
    [[nodiscard]] virtual tl::expected<InputFormat, VoiceError> format(std::stop_token stop = {}) = 0;
    // Starts capture in `format`; `buffer` runs on the capture thread.
    [[nodiscard]] virtual tl::expected<void, VoiceError> start(const InputFormat& format, Buffer buffer, std::stop_token stop = {}) = 0;
    // Ends capture; once it returns, `buffer` is not called again.
    virtual void stop() = 0;
    // Whether `format` and `start` wait for a peer (a sound server): such
    // an input is opened on a worker thread, never on the main thread.
    virtual bool waitsOnServer() const { return false; }
};

using AudioInputFactory = std::function<std::unique_ptr<AudioInput>()>;

// The sound server's default input, or the WAV file that a whole-program
// test names in its place.
AudioInputFactory defaultAudioInput();

} // namespace mirel::notch

#pragma once
// Where spoken audio goes: a stream of 32-bit float samples, one channel,
// 24,000 Hz. The widget plays through the sound server (PulseAudio, or
// PipeWire through its PulseAudio interface); tests choose a recording
// output with MIREL_TEST_AUDIO_OUTPUT, which keeps every stream in files
// and "plays" in real time, so playback takes as long as it would be heard.
// Only test and bench builds have the recording output.
//
// A stream is used from one thread at a time (the playback executor),
// which sleeps until the stream says it changed or, for a stream that
// cannot say so, until the time it names.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include <tl/expected.hpp>

namespace mirel::notch {

inline constexpr int kPlaybackRate = 24'000;

class AudioStream {
public:
    virtual ~AudioStream() = default;
    // Frames the stream takes now without blocking.
    virtual std::size_t writableFrames() = 0;
    // Appends at most `writableFrames()` frames; fails when the server went.
    [[nodiscard]] virtual tl::expected<void, std::string> write(std::span<const float> frames) = 0;
    // Frames heard so far: what was written minus what still waits in the
    // stream's and the device's buffers.
    virtual std::uint64_t playedFrames() = 0;
    // The server went: nothing written or waiting will ever be heard.
    // Outputs that cannot lose their peer keep the default.
    virtual bool gone() { return false; }
    // Calls `wake`, from any thread, whenever what the methods above answer
    // may have changed (room for more, new timing, the server gone). Given
    // once, before the first write; streams that cannot tell ignore it.
    virtual void onChange(std::function<void()> wake) { (void)wake; }
    // While frames wait unheard: how long the executor may sleep before it
    // asks again; none for a stream that calls its `wake` on every change.
    // The default suits the tests' outputs, which the tests move by hand.
    virtual std::optional<std::chrono::milliseconds> askAgainAfter() { return std::chrono::milliseconds(10); }
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // A new stream in the playback format; a failure is the sentence of
    // why there is no sound. Gives up soon after `stop` is requested.
    [[nodiscard]] virtual tl::expected<std::unique_ptr<AudioStream>, std::string> open(std::stop_token stop) = 0;
};

// The sound server's default sink; each answer of the server is waited for
// a few seconds at most, or `serverLimit`.
std::shared_ptr<AudioOutput> pulseAudioOutput();
std::shared_ptr<AudioOutput> pulseAudioOutput(std::chrono::milliseconds serverLimit);

// Streams kept in `folder`: each opened stream appends one line
// {"channels":1,"format":"float32le","rate":24000,"stream":N} to
// "streams.jsonl" and its samples to "stream-N.f32". Test and bench builds
// only.
std::shared_ptr<AudioOutput> recordingAudioOutput(const std::filesystem::path& folder);

// The recording output when the test hook names a folder and the build has
// it, else the sound server.
std::shared_ptr<AudioOutput> standardAudioOutput();

} // namespace mirel::notch

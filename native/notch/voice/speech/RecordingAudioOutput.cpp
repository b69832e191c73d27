// The test output: every stream's samples go to a file as they are written,
// and a play head that moves at 24,000 frames a second says how much of it
// has been "heard", so a preview lasts as long as it would on a speaker and
// a stop can arrive while it plays. The head moves with time, not with
// events, so the stream names when the executor should ask again. Built into test and bench builds only;
// a user's build has SoundServerOnly.cpp in its place.

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "common/test_hooks.h"
#include "native/notch/voice/speech/AudioOutput.h"

namespace mirel::notch {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A quarter of a second may wait unplayed, as in a sound server's buffer.
constexpr std::uint64_t kBufferFrames = kPlaybackRate / 4;
constexpr std::chrono::milliseconds kTopUpEvery{50};

class RecordingStream final : public AudioStream {
public:
    explicit RecordingStream(const fs::path& file) : out_(file, std::ios::binary) {}

    std::size_t writableFrames() override
    {
        std::uint64_t waiting = written_ - playedFrames();
        return waiting >= kBufferFrames ? 0 : static_cast<std::size_t>(kBufferFrames - waiting);
    }

    [[nodiscard]] tl::expected<void, std::string> write(std::span<const float> frames) override
    {
        playedFrames(); // the head moves only while there is something to play
        out_.write(reinterpret_cast<const char*>(frames.data()), static_cast<std::streamsize>(frames.size_bytes()));
        out_.flush();
        if (!out_)
            return tl::make_unexpected(std::string("The recording output could not be written."));
        written_ += frames.size();
        return {};
    }

    // When all written is heard, and meanwhile often enough to keep the
    // quarter second topped up.
    std::optional<std::chrono::milliseconds> askAgainAfter() override
    {
        std::uint64_t waiting = written_ - playedFrames();
        std::uint64_t heardIn = waiting * 1'000 / kPlaybackRate + 1;
        return std::chrono::milliseconds(std::min<std::uint64_t>(heardIn, kTopUpEvery.count()));
    }

    std::uint64_t playedFrames() override
    {
        auto now = Clock::now();
        auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - last_).count();
        last_ = now;
        played_ = std::min(written_, played_ + static_cast<std::uint64_t>(elapsed) * kPlaybackRate / 1'000'000);
        return played_;
    }

private:
    std::ofstream out_;
    std::uint64_t written_ = 0;
    std::uint64_t played_ = 0;
    Clock::time_point last_ = Clock::now();
};

class RecordingOutput final : public AudioOutput {
public:
    explicit RecordingOutput(fs::path folder) : folder_(std::move(folder)) {}

    [[nodiscard]] tl::expected<std::unique_ptr<AudioStream>, std::string> open(std::stop_token) override
    {
        std::lock_guard hold(lock_);
        std::error_code error;
        fs::create_directories(folder_, error);
        int number = next_++;
        auto stream = std::make_unique<RecordingStream>(folder_ / ("stream-" + std::to_string(number) + ".f32"));
        std::ofstream log(folder_ / "streams.jsonl", std::ios::app);
        log << nlohmann::json{{"channels", 1}, {"format", "float32le"}, {"rate", kPlaybackRate}, {"stream", number}}.dump()
            << '\n';
        if (!log)
            return tl::make_unexpected(std::string("The recording output could not be opened."));
        return stream;
    }

private:
    std::mutex lock_;
    fs::path folder_;
    int next_ = 0;
};

} // namespace

std::shared_ptr<AudioOutput> recordingAudioOutput(const fs::path& folder)
{
    return std::make_shared<RecordingOutput>(folder);
}

std::shared_ptr<AudioOutput> standardAudioOutput()
{
    if (const char* folder = mirel::test_hooks::read(mirel::test_hooks::kAudioOutput))
        return recordingAudioOutput(folder);
    return pulseAudioOutput();
}

} // namespace mirel::notch

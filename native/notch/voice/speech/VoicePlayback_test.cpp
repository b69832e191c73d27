// The playback queue with a test output (how the count follows what was
// heard, and what a stop discards), and on the test sound server.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <csignal>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "native/notch/testing/VoiceHarness.h"

#include <pulse/simple.h>

#include "native/notch/testing/TestAudioOutput.h"
#include "native/notch/voice/speech/VoicePlayback.h"

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;
using testing::TestAudioOutput;

// Waits for the executor (a real thread) to reach a state; never long.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

[[nodiscard]] tl::expected<void, std::string> prepare(VoicePlayback& playback)
{
    std::promise<tl::expected<void, std::string>> result;
    playback.prepare([&](tl::expected<void, std::string> outcome) { result.set_value(std::move(outcome)); });
    return result.get_future().get();
}

TEST(VoicePlayback, BuffersCountUntilHeardAndAStopDiscardsThem)
{
    auto output = std::make_shared<TestAudioOutput>();
    VoicePlayback playback(output);

    // Without a stream nothing is queued.
    playback.enqueue({0.1f, 0.2f});
    EXPECT_TRUE(eventually([&] { return playback.drained(); }));
    EXPECT_EQ(output->streams(), 0u);

    ASSERT_TRUE(prepare(playback));
    output->shared->holdBack = true;
    playback.enqueue({0.1f, 0.2f});
    playback.enqueue({});            // no samples: dropped
    playback.enqueue({0.3f});
    // Counted at once, before the executor took them.
    EXPECT_FALSE(playback.drained());
    ASSERT_TRUE(eventually([&] { return output->written(0).size() == 3; }));
    EXPECT_EQ(playback.queued(), 2u);
    EXPECT_EQ(output->written(0), (std::vector<float>{0.1f, 0.2f, 0.3f}));

    // Heard: both complete.
    output->shared->holdBack = false;
    EXPECT_TRUE(eventually([&] { return playback.drained(); }));

    // A stop while buffers wait: the count is 0 and the stream is gone.
    output->shared->holdBack = true;
    playback.enqueue(std::vector<float>(100, 0.5f));
    ASSERT_TRUE(eventually([&] { return playback.queued() == 1; }));
    playback.stop();
    EXPECT_TRUE(eventually([&] { return playback.drained() && output->shared->open == 0; }));
    EXPECT_FALSE(playback.prepared());

    // A new stream starts its own count.
    ASSERT_TRUE(prepare(playback));
    playback.enqueue({0.4f});
    output->shared->holdBack = false;
    EXPECT_TRUE(eventually([&] { return playback.drained(); }));
    EXPECT_EQ(output->written(1), (std::vector<float>{0.4f}));
}

// The speaking task's last wait: called once the queue is heard or thrown
// away, never while a buffer still waits, and every waiter is called.
TEST(VoicePlayback, WaitersForTheDrainAreCalledOnceWhenNothingWaits)
{
    auto output = std::make_shared<TestAudioOutput>();
    VoicePlayback playback(output);
    ASSERT_TRUE(prepare(playback));

    std::atomic<int> atOnce{0};
    playback.whenDrained([&] { ++atOnce; });
    EXPECT_TRUE(eventually([&] { return atOnce == 1 && playback.drainWaiters() == 0; }));

    output->shared->holdBack = true;
    playback.enqueue({0.1f, 0.2f});
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    playback.whenDrained([&] { ++first; });
    playback.whenDrained([&] { ++second; });
    ASSERT_TRUE(eventually([&] { return output->written(0).size() == 2; }));
    // A buffer queued meanwhile keeps them waiting too.
    playback.enqueue({0.3f});
    ASSERT_TRUE(eventually([&] { return output->written(0).size() == 3; }));
    EXPECT_EQ(first + second, 0);
    EXPECT_EQ(playback.drainWaiters(), 2u);
    output->shared->holdBack = false;
    EXPECT_TRUE(eventually([&] { return first == 1 && second == 1 && playback.drainWaiters() == 0; }));

    // A stop drains too.
    output->shared->holdBack = true;
    playback.enqueue(std::vector<float>(100, 0.5f));
    std::atomic<int> stopped{0};
    playback.whenDrained([&] { ++stopped; });
    ASSERT_TRUE(eventually([&] { return playback.queued() == 1; }));
    EXPECT_EQ(stopped, 0);
    playback.stop();
    EXPECT_TRUE(eventually([&] { return stopped == 1; }));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

// A stream that says when it changed, as the sound server's does: the
// executor asks it again when told, not on a timer of its own.
class TellingOutput final : public AudioOutput {
public:
    struct Shared {
        std::atomic<bool> heard{false};
        std::mutex lock;
        std::function<void()> wake;

        void tell()
        {
            std::lock_guard hold(lock);
            if (wake)
                wake();
        }
        bool told()
        {
            std::lock_guard hold(lock);
            return wake != nullptr;
        }
    };

    [[nodiscard]] tl::expected<std::unique_ptr<AudioStream>, std::string> open(std::stop_token) override
    {
        class Stream final : public AudioStream {
        public:
            explicit Stream(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
            std::size_t writableFrames() override { return 1 << 20; }
            [[nodiscard]] tl::expected<void, std::string> write(std::span<const float> frames) override
            {
                written_ += frames.size();
                return {};
            }
            std::uint64_t playedFrames() override { return shared_->heard ? written_ : 0; }
            void onChange(std::function<void()> wake) override
            {
                std::lock_guard hold(shared_->lock);
                shared_->wake = std::move(wake);
            }
            std::optional<std::chrono::milliseconds> askAgainAfter() override { return std::nullopt; }

        private:
            std::shared_ptr<Shared> shared_;
            std::uint64_t written_ = 0;
        };
        return std::make_unique<Stream>(shared);
    }

    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
};

TEST(VoicePlayback, AStreamThatTellsItsChangesIsAskedAgainWhenItTells)
{
    auto output = std::make_shared<TellingOutput>();
    VoicePlayback playback(output);
    ASSERT_TRUE(prepare(playback));
    ASSERT_TRUE(output->shared->told());
    std::atomic<int> drained{0};
    playback.enqueue({0.1f, 0.2f});
    playback.whenDrained([&] { ++drained; });
    ASSERT_TRUE(eventually([&] { return playback.queued() == 1; }));
    output->shared->heard = true;
    output->shared->tell();
    EXPECT_TRUE(eventually([&] { return playback.drained() && drained == 1; }));
}

TEST(VoicePlayback, AnOutputThatCannotOpenLeavesNoStream)
{
    auto output = std::make_shared<TestAudioOutput>();
    output->refusal = "No sound here.";
    VoicePlayback playback(output);
    auto prepared = prepare(playback);
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error(), "No sound here.");
    playback.enqueue({0.1f});
    EXPECT_TRUE(eventually([&] { return playback.drained(); }));
    EXPECT_FALSE(playback.prepared());
}

// Records the default source (the null sink's monitor) at 24 kHz mono.
class MonitorRecorder {
public:
    MonitorRecorder()
    {
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kPlaybackRate, 1};
        pa_buffer_attr attributes{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
            static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1), 2'400 * sizeof(float)};
        int error = 0;
        simple_ = pa_simple_new(nullptr, "Mirel test", PA_STREAM_RECORD, nullptr, "monitor", &spec, nullptr,
            &attributes, &error);
        if (simple_)
            thread_ = std::jthread([this](std::stop_token stop) { record(stop); });
    }
    ~MonitorRecorder()
    {
        if (thread_.joinable()) {
            thread_.request_stop();
            thread_.join();
        }
        if (simple_)
            pa_simple_free(simple_);
    }
    bool recording() const { return simple_ != nullptr; }
    float loudest()
    {
        std::lock_guard hold(lock_);
        return loudest_;
    }

private:
    void record(std::stop_token stop)
    {
        std::vector<float> block(2'400);
        while (!stop.stop_requested()) {
            int error = 0;
            if (pa_simple_read(simple_, block.data(), block.size() * sizeof(float), &error) < 0)
                return;
            std::lock_guard hold(lock_);
            for (float sample : block)
                loudest_ = std::max(loudest_, std::fabs(sample));
        }
    }

    pa_simple* simple_ = nullptr;
    std::mutex lock_;
    float loudest_ = 0;
    std::jthread thread_;
};

TEST(VoicePlayback, IsHeardOnTheSoundServer)
{
    if (!std::getenv("PULSE_SERVER"))
        GTEST_SKIP() << "No test sound server: PULSE_SERVER is not set (scripts/sound-server.sh start).";
    MonitorRecorder monitor;
    ASSERT_TRUE(monitor.recording());
    VoicePlayback playback(pulseAudioOutput());
    auto prepared = prepare(playback);
    ASSERT_TRUE(prepared) << prepared.error();
    std::vector<float> tone(kPlaybackRate / 2);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / kPlaybackRate));
    auto start = std::chrono::steady_clock::now();
    playback.enqueue(tone);
    playback.enqueue(tone);
    // Completions follow the sound: not before most of the second has played.
    ASSERT_TRUE(eventually([&] { return playback.drained(); }, 10s));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 800ms);
    EXPECT_TRUE(eventually([&] { return monitor.loudest() > 0.2f; }, 5s)) << monitor.loudest();
    playback.stop();
}

// A sound server of the test's own, which the test may kill: the shared
// test server must outlive every test.
class PrivateSoundServer {
public:
    PrivateSoundServer() : folder_(testing::freshFolder("private-pulse"))
    {
        std::string dir = folder_.string();
        std::string start = "HOME='" + dir + "' PULSE_RUNTIME_PATH='" + dir + "' PULSE_STATE_PATH='" + dir
            + "' pulseaudio -n --daemonize=yes --exit-idle-time=-1 --use-pid-file=yes"
              " -L 'module-native-protocol-unix auth-anonymous=1 socket="
            + dir + "/native' -L 'module-null-sink sink_name=private' >/dev/null 2>&1";
        if (std::system(start.c_str()) != 0)
            return;
        const char* before = std::getenv("PULSE_SERVER");
        if (before)
            saved_ = before;
        ::setenv("PULSE_SERVER", ("unix:" + dir + "/native").c_str(), 1);
        pid_ = readPid();
    }
    ~PrivateSoundServer()
    {
        kill();
        if (saved_)
            ::setenv("PULSE_SERVER", saved_->c_str(), 1);
        else
            ::unsetenv("PULSE_SERVER");
        std::filesystem::remove_all(folder_);
    }
    bool running() const { return pid_ > 0; }
    void kill()
    {
        if (pid_ > 0)
            ::kill(pid_, SIGKILL);
        pid_ = 0;
    }

private:
    pid_t readPid() const
    {
        // The daemon writes its pid file once it serves.
        pid_t pid = 0;
        eventually([&] {
            std::ifstream in(folder_ / "pid");
            return static_cast<bool>(in >> pid) && pid > 0;
        });
        return pid;
    }

    std::filesystem::path folder_;
    std::optional<std::string> saved_;
    pid_t pid_ = 0;
};

TEST(VoicePlayback, EndsWhenTheSoundServerGoes)
{
    if (std::system("command -v pulseaudio >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "pulseaudio is not installed";
    PrivateSoundServer server;
    ASSERT_TRUE(server.running());
    VoicePlayback playback(pulseAudioOutput());
    auto prepared = prepare(playback);
    ASSERT_TRUE(prepared) << prepared.error();
    // Longer than the server's buffer, so part of it still waits to be
    // written when the server goes, and part waits to be heard.
    playback.enqueue(std::vector<float>(kPlaybackRate * 5, 0.1f));
    ASSERT_TRUE(eventually([&] { return playback.queued() == 1; }));
    server.kill();
    // Nothing can be heard any more: the queue must not wait for it.
    EXPECT_TRUE(eventually([&] { return playback.drained(); }, 5s));
    EXPECT_FALSE(playback.prepared());
}

} // namespace
} // namespace mirel::notch

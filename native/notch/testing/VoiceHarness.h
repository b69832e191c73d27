#pragma once
// The voice objects in virtual time for tests: a manual clock and scheduler
// for the remote request's time-out, a main-thread queue that worker
// threads post into and the test drains, every emitted line kept, and all
// folders under one temporary root.

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <thread>
#include <functional>
#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "native/notch/testing/ModelHarness.h"
#include "native/notch/voice/Voice.h"
#include "native/notch/voice/speech/AudioOutput.h"

namespace mirel::notch::testing {

class MainQueue {
public:
    void post(std::function<void()> work)
    {
        {
            std::lock_guard hold(lock_);
            work_.push_back(std::move(work));
        }
        ready_.notify_all();
    }
    // Runs what is queued; waits (at most 30 s) until `until` holds.
    bool runUntil(const std::function<bool()>& until)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            std::function<void()> next;
            {
                std::unique_lock hold(lock_);
                if (work_.empty() && until())
                    return true;
                if (!ready_.wait_until(hold, deadline, [&] { return !work_.empty(); }))
                    return until();
                next = std::move(work_.front());
                work_.pop_front();
            }
            next();
        }
    }

private:
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> work_;
};

// The microphone in the tests' hands: its format and start failure are
// set, and each `deliver` hands one buffer to capture, as the capture
// thread would.
struct FakeMicrophone {
    InputFormat format{16'000, 1};
    std::optional<VoiceError> startError;
    int starts = 0;
    int stops = 0;
    bool running = false;
    AudioInput::Buffer buffer;

    void deliver(const std::vector<float>& frames)
    {
        if (running && buffer)
            buffer(frames, frames.size() / std::max(1u, format.channels));
    }
};

class FakeAudioInput final : public AudioInput {
public:
    explicit FakeAudioInput(std::shared_ptr<FakeMicrophone> microphone) : microphone_(std::move(microphone)) {}
    ~FakeAudioInput() override { stop(); }
    [[nodiscard]] tl::expected<InputFormat, VoiceError> format(std::stop_token = {}) override { return microphone_->format; }
    [[nodiscard]] tl::expected<void, VoiceError> start(const InputFormat&, Buffer buffer, std::stop_token = {}) override
    {
        if (microphone_->startError)
            return tl::make_unexpected(*microphone_->startError);
        microphone_->buffer = std::move(buffer);
        microphone_->running = true;
        ++microphone_->starts;
        started_ = true;
        return {};
    }
    void stop() override
    {
        if (!started_)
            return;
        started_ = false;
        microphone_->running = false;
        microphone_->buffer = nullptr;
        ++microphone_->stops;
    }

private:
    std::shared_ptr<FakeMicrophone> microphone_;
    bool started_ = false;
};

// A sound card that has heard every frame as soon as it is written, so
// speech ends as soon as its last buffer is queued; or, while `stalled`,
// one that hears nothing, so speech stays draining.
class InstantAudioOutput final : public AudioOutput {
public:
    [[nodiscard]] tl::expected<std::unique_ptr<AudioStream>, std::string> open(std::stop_token) override
    {
        class Stream final : public AudioStream {
        public:
            Stream(std::atomic<std::uint64_t>& heard, std::atomic<bool>& stalled) : heard_(heard), stalled_(stalled) {}
            std::size_t writableFrames() override { return 1 << 20; }
            [[nodiscard]] tl::expected<void, std::string> write(std::span<const float> frames) override
            {
                written_ += frames.size();
                heard_ += frames.size();
                return {};
            }
            std::uint64_t playedFrames() override { return stalled_ ? 0 : written_; }

        private:
            std::atomic<std::uint64_t>& heard_;
            std::atomic<bool>& stalled_;
            std::uint64_t written_ = 0;
        };
        ++streams;
        return std::make_unique<Stream>(heard, stalled);
    }
    std::atomic<bool> stalled{false};
    std::atomic<int> streams{0};
    std::atomic<std::uint64_t> heard{0};
};

inline std::filesystem::path freshFolder(const std::string& name)
{
    auto root = std::filesystem::temp_directory_path() / ("mirel-voice-test-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    return root;
}

// The desktop's omni model as mirel-llama leaves it when installed.
inline void installOmniModel(const VoiceFolders& folders)
{
    auto models = folders.desktopModels;
    auto folder = models / "LiquidAI--LFM3-Omni-2B-GGUF";
    std::filesystem::create_directories(folder);
    std::ofstream(models / "resolved-catalog.json")
        << R"([{"id":"LiquidAI/LFM3-Omni-2B-GGUF","revision":"r1","files":[{"path":"m.gguf","size":4}]}])";
    std::ofstream(folder / ".installed") << "r1";
    std::ofstream(folder / "m.gguf") << "GGUF";
}

class VoiceHarness {
public:
    // `output` receives what the voices speak; the standard output (the
    // sound server, or the test hook's folder) when not given.
    explicit VoiceHarness(const std::string& name = "voice", std::shared_ptr<AudioOutput> output = nullptr)
        : root(freshFolder(name))
    {
        VoicePeers peers;
        peers.emit = [this](const nlohmann::json& message) { sent.push_back(message); };
        peers.scheduler = &scheduler;
        peers.post = [this](std::function<void()> work) { queue.post(std::move(work)); };
        peers.standard = standard;
        peers.previewSuite = previewSuite;
        peers.downloadsSuite = downloadsSuite;
        peers.microphone = microphone;
        peers.accessibilityTrusted = [] { return true; };
        peers.folders = VoiceFolders::under(root);
        peers.clock = &clock;
        peers.audioInput = [input = input]() -> std::unique_ptr<AudioInput> {
            return std::make_unique<FakeAudioInput>(input);
        };
        peers.audioOutput = std::move(output);
        peers.openSettings = [this](const std::string& address) { opened.push_back(address); };
        system = std::make_unique<VoiceSystem>(std::move(peers));
    }
    ~VoiceHarness()
    {
        system.reset();
        std::filesystem::remove_all(root);
    }

    Voice& shared() { return system->shared(); }
    Voice& preview() { return system->preview(); }
    Voice& downloads() { return system->downloads(); }

    std::vector<nlohmann::json> take(const std::string& type)
    {
        std::vector<nlohmann::json> found;
        std::erase_if(sent, [&](const nlohmann::json& message) {
            if (message.value("type", "") != type)
                return false;
            found.push_back(message);
            return true;
        });
        return found;
    }

    // Runs main-thread work and moves virtual time on in 50 ms steps until
    // `done` holds; the workers and the playback executor run on their own
    // threads meanwhile. False when 30 s of real time pass first.
    bool runUntil(const std::function<bool()>& done)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            queue.runUntil([] { return true; });
            if (done())
                return true;
            scheduler.advance(std::chrono::milliseconds(50));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // The desktop's omni model as mirel-llama leaves it when installed.
    void installOmni() { installOmniModel(system->folders()); }

    std::filesystem::path root;
    std::shared_ptr<FakeMicrophone> input = std::make_shared<FakeMicrophone>();
    mirel::ManualClock clock;
    ManualScheduler scheduler{clock};
    MainQueue queue;
    std::shared_ptr<MemoryPreferences> standard = std::make_shared<MemoryPreferences>();
    std::shared_ptr<MemoryPreferences> previewSuite = std::make_shared<MemoryPreferences>();
    std::shared_ptr<MemoryPreferences> downloadsSuite = std::make_shared<MemoryPreferences>();
    std::shared_ptr<MicrophoneAccess> microphone = std::make_shared<MicrophoneAccess>();
    std::vector<nlohmann::json> sent;
    // System Settings addresses the commands asked to open.
    std::vector<std::string> opened;
    std::unique_ptr<VoiceSystem> system;
};

} // namespace mirel::notch::testing

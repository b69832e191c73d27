#pragma once
// The voice objects in virtual time for tests: a manual clock and scheduler
// for the remote request's time-out, a main-thread queue that worker
// threads post into and the test drains, every emitted line kept, and all
// folders under one temporary root.

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>

#include <nlohmann/json.hpp>

#include "native/notch/testing/ModelHarness.h"
#include "native/notch/voice/Voice.h"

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

inline std::filesystem::path freshFolder(const std::string& name)
{
    auto root = std::filesystem::temp_directory_path() / ("mirel-voice-test-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    return root;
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

    std::filesystem::path root;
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

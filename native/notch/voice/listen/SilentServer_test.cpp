// A sound server that takes the connection and never says a word: the
// microphone and the speaker give up after a few seconds with their
// sentences, a session's start never waits for it on the main thread, and
// neither a stop nor quitting waits for it at all.
//
// Giving up takes at least the server's limit, however idle or busy the
// machine. What must not wait for the server is shown with a limit of an
// hour: it ends long before, which a wait for the server could not (a stop
// or a quit comes right after the server took the connection).

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>
#include <cstdlib>
#include <thread>

#include "native/notch/Sentences.h"
#include "native/notch/voice/SoundServerWait.h"
#include "native/notch/voice/VoiceCatalog.h"
#include "native/notch/testing/VoiceHarness.h"
#include "native/notch/testing/ListenTesting.h"
#include "native/notch/voice/listen/PulseAudioInput.h"
#include "native/notch/voice/listen/RealTimeLoop.h"
#include "native/notch/voice/speech/VoicePlayback.h"

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;
using Seconds = std::chrono::duration<double>;

// A Unix socket that accepts every connection and keeps it open, silent;
// PULSE_SERVER points at it while the object lives.
class SilentServer {
public:
    SilentServer()
        : folder_(testing::freshFolder("silent-server"))
    {
        auto path = (folder_ / "native").string();
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        bound_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(listener_, 16) == 0;
        accepter_ = std::jthread([this](std::stop_token stop) {
            while (!stop.stop_requested()) {
                int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection < 0)
                    return;
                ++accepted_;
                std::lock_guard hold(lock_);
                connections_.push_back(connection);
            }
        });
        const char* before = std::getenv("PULSE_SERVER");
        saved_ = before ? std::optional<std::string>(before) : std::nullopt;
        ::setenv("PULSE_SERVER", ("unix:" + path).c_str(), 1);
    }
    ~SilentServer()
    {
        if (saved_)
            ::setenv("PULSE_SERVER", saved_->c_str(), 1);
        else
            ::unsetenv("PULSE_SERVER");
        accepter_.request_stop();
        ::shutdown(listener_, SHUT_RDWR);
        accepter_.join();
        ::close(listener_);
        for (int connection : connections_)
            ::close(connection);
        std::filesystem::remove_all(folder_);
    }
    bool ok() const { return bound_; }
    int accepted() const { return accepted_.load(); }

private:
    std::filesystem::path folder_;
    int listener_ = -1;
    bool bound_ = false;
    std::optional<std::string> saved_;
    std::atomic<int> accepted_{0};
    std::mutex lock_;
    std::vector<int> connections_;
    std::jthread accepter_;
};

template <typename Work>
Seconds timed(Work work)
{
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::steady_clock::now() - start;
}

const Seconds kLimit = kServerAnswerLimit;
// The server's limit where a wait for it must not happen; what ignored a
// stop or a quit would take all of it, far longer than any busy machine
// delays an end that does not wait.
constexpr std::chrono::milliseconds kLongLimit = std::chrono::hours(1);
const Seconds kUnwaited = kLongLimit / 2;

// Waits, with a bound that only catches a hang, until the server has taken
// one more connection than `before`.
bool connected(const SilentServer& server, int before)
{
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (server.accepted() <= before) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(SilentSoundServer, TheMicrophoneGivesUpAfterAFewSecondsOrAtOnceWhenStopped)
{
    SilentServer server;
    ASSERT_TRUE(server.ok());
    {
        PulseAudioInput input;
        tl::expected<InputFormat, VoiceError> format;
        auto took = timed([&] { format = input.format(); });
        ASSERT_FALSE(format);
        EXPECT_EQ(format.error().description, sentences::kNoMicrophone);
        EXPECT_GE(server.accepted(), 1) << "the connection was taken";
        EXPECT_GE(took, kLimit - 0.2s);
    }
    PulseAudioInput input(kLongLimit);
    std::stop_source stop;
    const int before = server.accepted();
    std::jthread stopper([&] {
        if (connected(server, before))
            stop.request_stop();
    });
    tl::expected<InputFormat, VoiceError> format;
    auto took = timed([&] { format = input.format(stop.get_token()); });
    EXPECT_FALSE(format);
    EXPECT_LT(took, kUnwaited) << "the stop waited for the server";
}

TEST(SilentSoundServer, ADictationStartsWithoutWaitingAndEndsWithTheSentence)
{
    SilentServer server;
    ASSERT_TRUE(server.ok());
    auto root = testing::freshFolder("silent-dictation");
    // The microphone's limit for the next session it opens.
    std::atomic<std::chrono::milliseconds> serverLimit{kServerAnswerLimit};
    auto makePeers = [&](testing::RealTimeLoop& loop) {
        VoicePeers peers;
        peers.scheduler = &loop;
        peers.post = [&loop](std::function<void()> work) { loop.post(std::move(work)); };
        peers.folders = VoiceFolders::under(root);
        peers.audioInput = [&serverLimit]() -> std::unique_ptr<AudioInput> {
            return std::make_unique<PulseAudioInput>(serverLimit.load());
        };
        peers.audioOutput = std::make_shared<testing::InstantAudioOutput>();
        return peers;
    };
    testing::RealTimeLoop loop;
    auto system = std::make_unique<VoiceSystem>(makePeers(loop));
    testing::installOmniModel(system->folders());
    auto& voice = system->shared();
    voice.useAgent(testing::omniAgent());
    voice.engines().setDetector(std::make_shared<VoiceActivityDetector>());
    auto onTranscript = [](const std::string&, bool) {};
    // Runs the loop until the server has taken one more connection than
    // `before` (the accepting thread posts nothing to the loop).
    auto runUntilConnected = [&](int before) {
        auto deadline = std::chrono::steady_clock::now() + 60s;
        while (server.accepted() <= before && std::chrono::steady_clock::now() < deadline)
            loop.runUntil([&] { return server.accepted() > before; }, 5ms);
        return server.accepted() > before;
    };

    // The start returns without waiting for the server.
    serverLimit = kLongLimit;
    int before = server.accepted();
    auto started = timed([&] { voice.start(false, onTranscript); });
    EXPECT_LT(started, kUnwaited) << "the start waited for the server";
    EXPECT_TRUE(voice.state().active());
    ASSERT_TRUE(runUntilConnected(before));
    voice.stop();
    ASSERT_TRUE(loop.runUntil([&] { return !voice.state().active(); }, 2min)) << "the stop waited for the server";

    // The session then fails with the sentence.
    serverLimit = kServerAnswerLimit;
    voice.start(false, onTranscript);
    EXPECT_TRUE(voice.state().active());
    ASSERT_TRUE(loop.runUntil([&] { return !voice.state().error.empty(); }, 60s));
    EXPECT_EQ(voice.state().error, sentences::kNoMicrophone);
    EXPECT_FALSE(voice.state().recording);

    // A stop while the microphone is being opened: nothing comes of it
    // (an opening that went on would end after the server's limit).
    voice.state().setError("");
    before = server.accepted();
    voice.start(false, onTranscript);
    ASSERT_TRUE(runUntilConnected(before));
    voice.stop();
    loop.runUntil([] { return false; }, kServerAnswerLimit + 1s);
    EXPECT_EQ(voice.state().error, "");
    EXPECT_FALSE(voice.state().recording);
    EXPECT_FALSE(voice.state().active());

    // Quitting while the microphone is being opened does not wait for it.
    serverLimit = kLongLimit;
    before = server.accepted();
    voice.start(false, onTranscript);
    ASSERT_TRUE(runUntilConnected(before));
    auto quitting = timed([&] { system.reset(); });
    EXPECT_LT(quitting, kUnwaited) << "quitting waited for the server";
    std::filesystem::remove_all(root);
}

TEST(SilentSoundServer, PlaybackGivesUpAfterAFewSecondsAndQuittingDoesNotWait)
{
    SilentServer server;
    ASSERT_TRUE(server.ok());
    {
        VoicePlayback playback(pulseAudioOutput());
        std::promise<tl::expected<void, std::string>> prepared;
        auto outcome = prepared.get_future();
        auto took = timed([&] {
            playback.prepare([&](tl::expected<void, std::string> result) { prepared.set_value(result); });
            ASSERT_EQ(outcome.wait_for(60s), std::future_status::ready);
        });
        auto result = outcome.get();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "The sound server could not be reached.");
        EXPECT_GE(took, kLimit - 0.2s);
        EXPECT_FALSE(playback.prepared());
    }
    const int before = server.accepted();
    auto playback = std::make_unique<VoicePlayback>(pulseAudioOutput(kLongLimit));
    playback->prepare([](tl::expected<void, std::string>) {});
    ASSERT_TRUE(connected(server, before));
    auto quitting = timed([&] { playback.reset(); });
    EXPECT_LT(quitting, kUnwaited) << "quitting waited for the server";
}

} // namespace
} // namespace mirel::notch

// Dictation on the real microphone path: the test sound server's null
// sink, whose monitor is the default source, plays an espeak-ng recording;
// the voice captures it through the sound server, finds the speech, cuts
// the segment and transcribes it with the Parakeet stand-in. Skips without
// the test sound server (scripts/sound-server.sh).

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <thread>

#include "native/notch/testing/VoiceHarness.h"
#include "native/notch/voice/listen/PulseAudioInput.h"
#include "native/notch/voice/listen/RealTimeLoop.h"

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;

bool soundServer()
{
    const char* server = std::getenv("PULSE_SERVER");
    return server && *server;
}

TEST(SoundServer, TheDefaultSourceHasAFormat)
{
    if (!soundServer())
        GTEST_SKIP() << "PULSE_SERVER is not set: no test sound server";
    PulseAudioInput input;
    auto format = input.format();
    ASSERT_TRUE(format) << format.error().description;
    EXPECT_GT(format->sampleRate, 0);
    EXPECT_GT(format->channels, 0u);
}

TEST(SoundServer, ADictationHearsWhatIsPlayedIntoTheSink)
{
    if (!soundServer())
        GTEST_SKIP() << "PULSE_SERVER is not set: no test sound server";
    auto root = testing::freshFolder("sound-server");
    auto fixture = root / "dictation.wav";
    std::string make = "espeak-ng -s 140 -w '" + fixture.string()
        + "' 'please remember to buy milk and bread on the way home' 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0) << "espeak-ng makes the fixture";

    testing::RealTimeLoop loop;
    auto standard = std::make_shared<MemoryPreferences>();
    standard->setFlag("voice.dictationEnabled", true);
    VoicePeers peers;
    peers.scheduler = &loop;
    peers.post = [&loop](std::function<void()> work) { loop.post(std::move(work)); };
    peers.standard = standard;
    peers.folders = VoiceFolders::under(root);
    peers.audioInput = []() -> std::unique_ptr<AudioInput> { return std::make_unique<PulseAudioInput>(); };
    VoiceSystem system(std::move(peers));
    Voice& voice = system.shared();
    // The Parakeet stand-in, downloaded as the menu would.
    ASSERT_TRUE(downloadParakeetModels(system.folders(), false, {}));
    ASSERT_TRUE(voice.canDictate());

    std::vector<std::pair<std::string, bool>> heard;
    voice.start(false, [&](const std::string& text, bool send) { heard.emplace_back(text, send); });
    ASSERT_TRUE(loop.runUntil([&] { return voice.state().recording || !voice.state().error.empty(); }, 60s)) << "the models load";
    ASSERT_EQ(voice.state().error, "");

    std::thread player([fixture] {
        std::string play = "paplay '" + fixture.string() + "'";
        (void)std::system(play.c_str());
    });
    bool delivered = loop.runUntil([&] { return !heard.empty() || !voice.state().error.empty(); }, 30s);
    player.join();
    voice.stop();
    std::filesystem::remove_all(root);
    ASSERT_TRUE(delivered) << "status: " << voice.state().status;
    EXPECT_EQ(voice.state().error, "");
    ASSERT_FALSE(heard.empty());
    EXPECT_FALSE(heard[0].first.empty());
    EXPECT_FALSE(heard[0].second);
    std::cout << "heard: " << heard[0].first << "\n";
}

} // namespace
} // namespace mirel::notch

// Capture: the bounded sample buffer, the converter to 16 kHz mono, WAV
// files in place of the microphone, and the sound server's input when
// there is no server.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>

#include "common/test_hooks.h"
#include "native/notch/Sentences.h"
#include "native/notch/voice/WaveFile.h"
#include "native/notch/voice/listen/CaptureConverter.h"
#include "native/notch/testing/ListenTesting.h"
#include "native/notch/voice/listen/PulseAudioInput.h"
#include "native/notch/voice/listen/WaveAudioInput.h"

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;

// 1,000,000 samples go in and the newest 960,000 are kept. The oldest 40,000 of the ramp are
// dropped, so the ramp's last value, 899,999, lands at index 859,999.
TEST(VoiceSamples, KeepsTheNewest960000)
{
    VoiceSamples samples;
    std::vector<float> first(900'000);
    for (std::size_t i = 0; i < first.size(); ++i)
        first[i] = static_cast<float>(i);
    samples.append(first);
    samples.append(std::vector<float>(100'000, -1.0f));
    auto taken = samples.take();
    ASSERT_EQ(taken.size(), 960'000u);
    EXPECT_EQ(taken.front(), 40'000.0f);
    EXPECT_EQ(taken[859'999], 899'999.0f);
    EXPECT_EQ(taken.back(), -1.0f);
    // take() empties the buffer, so a second take() returns nothing.
    EXPECT_TRUE(samples.take().empty());
}

TEST(CaptureConverter, CapacityAndOutput)
{
    // floor(4,096 × 16,000 ÷ 48,000) = 1,365, plus 16 gives 1,381; at 44.1 kHz it is 1,486 + 16.
    EXPECT_EQ(CaptureConverter::capacity(4096, 48'000), 1'381u);
    EXPECT_EQ(CaptureConverter::capacity(4096, 44'100), 1'502u);
    EXPECT_EQ(CaptureConverter::capacity(4096, 16'000), 4'112u);
    EXPECT_EQ(CaptureConverter::capacity(4096, 8'000), 8'208u);

    struct Case {
        double rate;
        unsigned channels;
    };
    // The cases cover every path: averaging down with two channels, a fractional step, a plain
    // copy at 16 kHz, and interpolation up at 8 kHz.
    for (auto [rate, channels] : {Case{48'000, 2}, Case{44'100, 1}, Case{16'000, 1}, Case{8'000, 1}}) {
        SCOPED_TRACE(rate);
        CaptureConverter converter(rate, channels);
        // A 440 Hz tone, the same in every channel, over ten buffers.
        std::size_t total = 0;
        double energy = 0;
        std::size_t frame = 0;
        for (int buffer = 0; buffer < 10; ++buffer) {
            std::vector<float> interleaved;
            for (std::size_t i = 0; i < 4096; ++i, ++frame) {
                float value = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440 * frame / rate));
                for (unsigned c = 0; c < channels; ++c)
                    interleaved.push_back(value);
            }
            auto out = converter.convert(interleaved, 4096);
            EXPECT_LE(out.size(), CaptureConverter::capacity(4096, rate));
            total += out.size();
            for (float sample : out)
                energy += sample * sample;
        }
        // Because leftover samples are carried between buffers, ten buffers together yield the
        // exact ratio to within two samples, for example about 13,653 at 48 kHz.
        double expected = 40'960 * 16'000 / rate;
        EXPECT_NEAR(static_cast<double>(total), expected, 2.0);
        // The tone keeps its level (RMS of a 0.5 sine is about 0.354).
        EXPECT_NEAR(std::sqrt(energy / static_cast<double>(total)), 0.354, 0.01);
    }
    // 48 kHz stereo of 4,096 frames: about 1,365 samples, the channels averaged.
    CaptureConverter stereo(48'000, 2);
    std::vector<float> interleaved;
    for (int i = 0; i < 4096; ++i) {
        interleaved.push_back(0.2f);
        interleaved.push_back(0.4f);
    }
    auto out = stereo.convert(interleaved, 4096);
    EXPECT_NEAR(static_cast<double>(out.size()), 1'365, 1);
    // (0.2 + 0.4) ÷ 2 = 0.3, and averaging three equal samples keeps 0.3.
    EXPECT_FLOAT_EQ(out.front(), 0.3f);
}

std::filesystem::path spokenFixture(const std::filesystem::path& folder)
{
    auto file = folder / "hello.wav";
    // The path is single-quoted for the shell, and espeak-ng's errors are discarded.
    std::string command = "espeak-ng -w '" + file.string() + "' 'hello mirel' 2>/dev/null";
    // A failed or missing espeak-ng gives an empty path, which the test reports as a missing
    // fixture.
    if (std::system(command.c_str()) != 0)
        return {};
    return file;
}

TEST(WaveAudioInput, AnEspeakRecordingIsHeardAt16kHz)
{
    testing::VoiceHarness h("wave-input");
    auto file = spokenFixture(h.root);
    ASSERT_FALSE(file.empty()) << "espeak-ng is needed for this fixture";
    auto audio = readWaveAudio(file);
    ASSERT_TRUE(audio) << audio.error();
    EXPECT_EQ(audio->format.sampleRate, 22'050);
    EXPECT_EQ(audio->format.channels, 1u);
    ASSERT_GT(audio->interleaved.size(), 10'000u);

    WaveAudioInput input(file, false);
    auto format = input.format();
    ASSERT_TRUE(format);
    CaptureConverter converter(format->sampleRate, format->channels);
    VoiceSamples samples;
    // The samples are taken right after start returns, so this input delivers the whole file
    // during start.
    ASSERT_TRUE(input.start(*format, [&](std::span<const float> buffer, std::size_t frames) {
        samples.append(converter.convert(buffer, frames));
    }));
    auto heard = samples.take();
    std::size_t buffers = (audio->interleaved.size() + 4095) / 4096;
    // The expected count treats every buffer, the last one included, as a full 4,096 frames,
    // allowing two samples of leeway per buffer.
    EXPECT_NEAR(static_cast<double>(heard.size()), buffers * 4096 * 16'000.0 / 22'050, 2.0 * buffers);
    float peak = 0;
    for (float sample : heard)
        peak = std::max(peak, std::abs(sample));
    // A peak above 0.05 shows that the speech survived the conversion.
    EXPECT_GT(peak, 0.05f);
}

TEST(WaveAudioInput, AFileWithoutARateIsNoMicrophone)
{
    testing::Listening l("wave-rate0");
    auto file = l.h.root / "rate0.wav";
    // A WAV file whose header gives a rate of 0.
    std::string wave = waveFile(std::vector<float>(1'000, 0.1f), 0);
    std::ofstream(file, std::ios::binary) << wave;
    // Drops the harness's own system so that the one built here, with a WAV factory, is the only
    // one.
    l.h.system.reset();
    VoicePeers peers;
    peers.scheduler = &l.h.scheduler;
    peers.post = [&](std::function<void()> work) { l.h.queue.post(std::move(work)); };
    peers.folders = VoiceFolders::under(l.h.root);
    peers.clock = &l.h.clock;
    peers.audioInput = [file]() -> std::unique_ptr<AudioInput> { return std::make_unique<WaveAudioInput>(file, false); };
    VoiceSystem system(std::move(peers));
    // A detector is needed; without one, listening returns before capture opens the input.
    system.shared().engines().setDetector(std::make_shared<testing::LevelDetector>());
    std::optional<tl::expected<void, VoiceError>> captured;
    system.shared().listener().capture(system.shared().generation(), [&](auto result) { captured = result; });
    ASSERT_TRUE(captured) << "a file is opened at once";
    ASSERT_FALSE(*captured);
    EXPECT_EQ(captured->error().code, 2);
    EXPECT_EQ(captured->error().description, sentences::kNoMicrophone);
    EXPECT_FALSE(system.shared().state().recording);
}

TEST(WaveAudioInput, FormatsNoSoundServerOffersAreNoMicrophone)
{
    struct Case {
        std::uint16_t channels;
        std::uint32_t rate;
        bool heard;
    };
    // The accepted formats are 1 to 32 channels and 1,000 to 384,000 Hz; each case sits at or just
    // beyond one of these bounds.
    const Case cases[] = {
        {1, 1'000, true},
        {32, 384'000, true},
        {2, 48'000, true},
        {33, 48'000, false},
        {65'535, 48'000, false},
        {0, 48'000, false},
        {1, 999, false},
        {1, 1, false},
        {1, 384'001, false},
        {1, 4'294'967'295u, false},
    };
    auto root = testing::freshFolder("wave-formats");
    for (const auto& test : cases) {
        SCOPED_TRACE(std::to_string(test.channels) + " channels at " + std::to_string(test.rate) + " Hz");
        // 64 samples of 16-bit mono, then the header's channel count and
        // rate changed (the byte rate and block size are not read).
        std::string wave = waveFile(std::vector<float>(64, 0.25f), 16'000);
        // Overwrites the WAV header's channel count (bytes 22–23) and sample rate (bytes 24–27),
        // little-endian.
        wave[22] = static_cast<char>(test.channels & 0xff);
        wave[23] = static_cast<char>(test.channels >> 8);
        for (int i = 0; i < 4; ++i)
            wave[24 + i] = static_cast<char>((test.rate >> (8 * i)) & 0xff);
        auto file = root / "format.wav";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << wave;
        WaveAudioInput input(file, false);
        auto format = input.format();
        ASSERT_EQ(format.has_value(), test.heard);
        if (test.heard) {
            EXPECT_EQ(format->channels, test.channels);
            EXPECT_EQ(format->sampleRate, test.rate);
        } else {
            EXPECT_EQ(format.error().code, 2);
            EXPECT_EQ(format.error().description, sentences::kNoMicrophone);
        }
    }
    std::filesystem::remove_all(root);
}

TEST(WaveAudioInput, TheTestHookPutsAFileInPlaceOfTheMicrophone)
{
    testing::VoiceHarness h("wave-hook");
    auto file = h.root / "tone.wav";
    std::ofstream(file, std::ios::binary) << waveFile(std::vector<float>(8'000, 0.25f), 11'025);
    ::setenv(test_hooks::kAudioInput, file.c_str(), 1);
    // The hook is read when defaultAudioInput is called, so unsetting it right after the call
    // still leaves this factory on the file.
    auto input = defaultAudioInput()();
    ::unsetenv(test_hooks::kAudioInput);
    ASSERT_NE(dynamic_cast<WaveAudioInput*>(input.get()), nullptr);
    auto format = input->format();
    ASSERT_TRUE(format);
    EXPECT_EQ(format->sampleRate, 11'025);
    EXPECT_EQ(format->channels, 1u);
    // With the hook unset, the factory gives the sound server's input.
    EXPECT_NE(dynamic_cast<PulseAudioInput*>(defaultAudioInput()().get()), nullptr);
}

TEST(PulseAudioInput, NoServerIsNoMicrophone)
{
    const char* before = std::getenv("PULSE_SERVER");
    std::string saved = before ? before : "";
    ::setenv("PULSE_SERVER", "unix:/nonexistent/mirel-no-server", 1);
    PulseAudioInput input;
    auto format = input.format();
    // The environment is restored before any assertion, so a failing ASSERT cannot leave
    // PULSE_SERVER changed for later tests.
    if (before)
        ::setenv("PULSE_SERVER", saved.c_str(), 1);
    else
        ::unsetenv("PULSE_SERVER");
    ASSERT_FALSE(format);
    EXPECT_EQ(format.error().code, 2);
    EXPECT_EQ(format.error().description, sentences::kNoMicrophone);
    // start fails too after format has found no server.
    EXPECT_FALSE(input.start({48'000, 1}, [](std::span<const float>, std::size_t) {}));
}

} // namespace
} // namespace mirel::notch

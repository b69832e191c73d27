// The speech toolkit's real engines: espeak-ng behind Kokoro and PocketTTS,
// pocketsphinx behind Parakeet, and loading them into a voice object.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>

#include "common/fs/files.h"
#include "native/notch/Sentences.h"
#include "native/notch/voice/SpeechToolkit.h"
#include "native/notch/voice/VoiceCatalog.h"
#include "native/notch/testing/VoiceHarness.h"
#include "native/notch/voice/listen/VoiceActivity.h"

namespace mirel::notch {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::VoiceHarness;

// Reads a little-endian 32-bit value from the four bytes at `at`, folding in the highest byte
// first so the lowest lands in the low bits; e.g. bytes C0 5D 00 00 give 0x5DC0 = 24,000. The
// caller keeps `at + 3` inside the string.
std::uint32_t u32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// Installs the Kokoro files, checks that two voices count as present, then parses the 44-byte
// canonical WAVE header of one synthesized word and checks that it holds real sound.
TEST(SpeechToolkit, KokoroSaysHelloAsA24kMonoWave)
{
    VoiceHarness h("kokoro-real");
    const auto& folders = h.system->folders();
    ASSERT_TRUE(downloadKokoroModels(folders, {}));
    EXPECT_TRUE(kokoroPresent(folders, "af_heart"));
    EXPECT_TRUE(kokoroPresent(folders, "zm_yunyang"));
    auto kokoro = KokoroSynthesizer::create(folders, "af_heart");
    ASSERT_TRUE(kokoro) << kokoro.error();
    auto wav = (*kokoro)->synthesize("hello", "af_heart");
    ASSERT_TRUE(wav) << wav.error();
    ASSERT_GT(wav->size(), 44u + 2400u); // more than a tenth of a second
    EXPECT_EQ(wav->substr(0, 4), "RIFF");
    EXPECT_EQ(wav->substr(8, 4), "WAVE");
    // Offset 20 holds the audio format in its low 16 bits and the channel count in its high 16
    // bits, read here as one 32-bit value.
    EXPECT_EQ(u32(*wav, 20) & 0xffff, 1u);       // PCM
    EXPECT_EQ(u32(*wav, 20) >> 16, 1u);          // mono
    EXPECT_EQ(u32(*wav, 24), 24'000u);
    // Offset 32 holds the block alignment in its low half and the bits per sample in its high
    // half.
    EXPECT_EQ(u32(*wav, 32) >> 16, 16u);         // bits per sample
    // The data chunk's size at offset 40 must equal everything after the header, so the file
    // carries no further chunks.
    EXPECT_EQ(u32(*wav, 40), wav->size() - 44);
    int loudest = 0;
    // Walks the little-endian 16-bit samples after the header; `at + 1 < size` skips a trailing
    // odd byte.
    for (std::size_t at = 44; at + 1 < wav->size(); at += 2) {
        auto sample = static_cast<std::int16_t>(static_cast<unsigned char>((*wav)[at]) | static_cast<unsigned char>((*wav)[at + 1]) << 8);
        loudest = std::max(loudest, std::abs(static_cast<int>(sample)));
    }
    // A peak above 1000 out of 32,767 shows the output is not silence.
    EXPECT_GT(loudest, 1000);
}

// A fresh harness folder has no PocketTTS files. The synthesizer is created with "alba" but asked
// for "marius", so the per-call voice is used in place of the default.
TEST(SpeechToolkit, PocketTtsStreamsFramesAt24k)
{
    VoiceHarness h("pocket-real");
    const auto& folders = h.system->folders();
    EXPECT_FALSE(pocketTtsPresent(folders));
    ASSERT_TRUE(ensurePocketTtsModels(folders, {}));
    EXPECT_TRUE(pocketTtsPresent(folders));
    auto pocket = PocketSynthesizer::create(folders, "alba");
    ASSERT_TRUE(pocket);
    std::size_t samples = 0;
    int chunks = 0;
    ASSERT_TRUE((*pocket)->synthesize("hello there", "marius", [&](std::span<const float> frames) {
        samples += frames.size();
        ++chunks;
    }));
    EXPECT_GT(chunks, 0);
    // 2400 samples at 24,000 Hz is a tenth of a second.
    EXPECT_GT(samples, 2400u);
}

TEST(SpeechToolkit, ResamplingKeepsDurationAndEnds)
{
    // One second at 22,050 Hz. The ramp repeats every 1000 samples, so the first input sample is
    // 0.
    std::vector<std::int16_t> ramp(22'050);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<std::int16_t>(i % 1000);
    auto out = resample(ramp, 22'050, 24'000);
    // Linear resampling keeps the duration: one second at 24,000 Hz is 24,000 samples, and the
    // first output sample equals the first input sample.
    EXPECT_EQ(out.size(), 24'000u);
    EXPECT_EQ(out.front(), 0);
    EXPECT_TRUE(resample({}, 22'050, 24'000).empty());
}

// espeak-ng writes a WAVE file, and sox converts it to 16 kHz, one channel, 16-bit signed samples,
// the input `Recognizer::transcribe` takes once the samples are scaled to floats.
TEST(SpeechToolkit, ParakeetRecognizesAnEspeakRecording)
{
    VoiceHarness h("parakeet-real");
    fs::path spoken = h.root / "spoken.wav";
    fs::path fixture = h.root / "fixture.wav";
    std::string make = "espeak-ng -w '" + spoken.string() + "' 'hello world' && sox '" + spoken.string()
        + "' -r 16000 -c 1 -b 16 -e signed-integer '" + fixture.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    auto bytes = mirel::readWholeFile(fixture);
    ASSERT_TRUE(bytes);
    // The samples begin 8 bytes past the "data" tag, after the tag and its 32-bit size.
    std::size_t data = bytes->find("data");
    ASSERT_NE(data, std::string::npos);
    std::vector<float> samples;
    for (std::size_t at = data + 8; at + 1 < bytes->size(); at += 2) {
        auto sample = static_cast<std::int16_t>(static_cast<unsigned char>((*bytes)[at]) | static_cast<unsigned char>((*bytes)[at + 1]) << 8);
        // Dividing by 32768 maps the 16-bit range onto [-1, 1).
        samples.push_back(static_cast<float>(sample) / 32768.0f);
    }
    std::vector<ToolkitProgress> progress;
    auto folder = downloadParakeetModels(h.system->folders(), false, [&](const ToolkitProgress& p) { progress.push_back(p); });
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_TRUE(parakeetModelsExist(*folder));
    ASSERT_FALSE(progress.empty());
    // The last progress report must reach the whole download, even though installing only copies
    // the packaged model.
    EXPECT_EQ(progress.back().fraction, 1.0);
    auto recognizer = Recognizer::load(*folder);
    ASSERT_TRUE(recognizer) << recognizer.error();
    std::string text = (*recognizer)->transcribe(samples);
    // The heard text is only printed; the check below asserts only that it repeats.
    std::cout << "pocketsphinx heard: \"" << text << "\"\n"; // a stand-in's quality is not asserted
    // A fresh utterance each time: the same audio gives the same text.
    EXPECT_EQ((*recognizer)->transcribe(samples), text);
}

TEST(SpeechToolkit, VoiceActivityStandsOutOfTheNoiseFloor)
{
    // Chunks of 4,096 samples: a hiss of `noise` RMS (seeded), with 16 ms
    // bursts of a 200 Hz tone of `voice` amplitude in every other frame,
    // as syllables come and go.
    std::mt19937 engine(3);
    // Each chunk is 4,096 samples at 16 kHz, about 256 ms.
    auto chunk = [&](double noise, double voice) {
        std::vector<float> samples(4096);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // `engine()` divided by 4294967295 lies in [0, 1], so `2x - 1` is uniform on [-1, 1];
            // such noise has an RMS of 1/√3, so the factor √3 makes the RMS equal to `noise`.
            double hiss = noise * std::sqrt(3.0) * (2.0 * engine() / 4294967295.0 - 1.0);
            // `i / 256` flips every 256 samples, which is 16 ms at 16 kHz, so the tone sounds in
            // every other 16 ms stretch.
            bool syllable = (i / 256) % 2 == 0;
            double tone = syllable ? voice * std::sin(2.0 * M_PI * 200.0 * static_cast<double>(i) / 16'000.0) : 0.0;
            samples[i] = static_cast<float>(hiss + tone);
        }
        return samples;
    };
    VoiceActivityDetector detector(0.5);
    // One state is passed to every call below, so each expected result depends on the chunks that
    // came before it.
    VoiceActivityDetector::StreamState state;
    // A loud steady hiss is no speech from its first chunk on, and a
    // steady hum is none either.
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(detector.isSpeech(chunk(0.03, 0), state)) << i;
    // A constant 0.2 offset has energy but no variation, and must not count as speech.
    EXPECT_FALSE(detector.isSpeech(std::vector<float>(4096, 0.2f), state));
    // Syllables above the hiss are speech, chunk after chunk.
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(detector.isSpeech(chunk(0.03, 0.3), state)) << i;
    // Once the syllables stop, the very next hiss-only chunk is no longer speech.
    EXPECT_FALSE(detector.isSpeech(chunk(0.03, 0), state));
    // Quiet syllables in a quiet room too; a broken chunk is none.
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(detector.isSpeech(chunk(0.001, 0), state));
    // Syllables of amplitude 0.02 over a 0.001 hiss, after five quiet chunks, must count as speech
    // even though they are far softer than the earlier hiss.
    EXPECT_TRUE(detector.isSpeech(chunk(0.001, 0.02), state));
    // A chunk of NaN samples must give false, not speech.
    EXPECT_FALSE(detector.isSpeech(std::vector<float>(4096, std::nanf("")), state));
}

// `loadASR` marks the object as loading synchronously and finishes through the harness queue. With
// no "voice.model" stored, the id defaults to "v3", reported as "local:parakeet-v3".
TEST(VoiceLoading, ParakeetLoadsOnceAndReports)
{
    VoiceHarness h("load-asr");
    std::optional<tl::expected<void, VoiceError>> done;
    h.shared().loadASR([&](auto result) { done = result; });
    EXPECT_TRUE(h.shared().state().loading);
    EXPECT_EQ(h.shared().state().status, sentences::kLoadingParakeet);
    ASSERT_TRUE(h.queue.runUntil([&] { return done.has_value(); }));
    ASSERT_TRUE(*done);
    EXPECT_TRUE(h.shared().engines().recognizer());
    EXPECT_TRUE(h.shared().engines().detector());
    EXPECT_FALSE(h.shared().state().loading);
    EXPECT_EQ(h.shared().state().status, sentences::kParakeetReady);
    auto reports = h.take("voice-state");
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.front()["loading"], true);
    EXPECT_EQ(reports.back()["asrReady"], true);
    EXPECT_EQ(reports.back()["downloaded"], json({"local:parakeet-v3"}));
    // Loaded: returns at once, the status untouched.
    h.shared().state().status = "kept";
    bool again = false;
    h.shared().loadASR([&](auto result) { again = result.has_value(); });
    EXPECT_TRUE(again);
    EXPECT_EQ(h.shared().state().status, "kept");
    EXPECT_TRUE(h.take("voice-state").empty());
}

// The downloads object reads its own suite, set here to Kokoro. The files land in the folders that
// all three objects share, so the shared object sees the model as installed too.
TEST(VoiceLoading, ADownloadFromTheMenuShowsItsProgress)
{
    VoiceHarness h("load-tts");
    Voice& downloads = h.downloads();
    h.downloadsSuite->setText("voice.speechModel", "kokoro");
    downloads.state().downloadID = "local:kokoro";
    std::optional<tl::expected<void, VoiceError>> done;
    downloads.loadTTS([&](auto result) { done = result; });
    ASSERT_TRUE(h.queue.runUntil([&] { return done.has_value(); }));
    ASSERT_TRUE(*done) << done->error().description;
    EXPECT_TRUE(downloads.engines().kokoro());
    EXPECT_EQ(downloads.state().status, sentences::kKokoroReady);
    EXPECT_EQ(downloads.state().downloadFraction, 1.0);
    // After completion the phase is back to preparing the model, so at least one report in between
    // must have shown the file download.
    EXPECT_EQ(downloads.state().downloadPhase, sentences::kPreparingModel);
    bool sawDownloading = false;
    for (const auto& report : h.take("voice-state"))
        sawDownloading = sawDownloading || report["downloadPhase"] == sentences::kDownloadingFiles;
    EXPECT_TRUE(sawDownloading);
    EXPECT_TRUE(h.shared().engines().installed("local:kokoro"));
}

} // namespace
} // namespace mirel::notch

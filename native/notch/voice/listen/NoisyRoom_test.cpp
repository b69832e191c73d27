// The listen loop with the real voice activity detector in rooms that are
// never silent: WAV files of seeded noise, with and without espeak-ng's
// speech in them, heard as a 24 kHz microphone in virtual time. Speech ends
// its segment about a second after it ends; noise alone is no speech.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>

#include "native/notch/Sentences.h"
#include "native/notch/voice/WaveFile.h"
#include "native/notch/testing/ListenTesting.h"
#include "native/notch/voice/listen/WaveAudioInput.h"

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;
using testing::Listening;

constexpr std::uint32_t kRate = 24'000;

double level(double dbfs)
{
    return std::pow(10.0, dbfs / 20.0);
}

// Gaussian noise from a seeded generator, the same on every machine
// (Box-Muller over the engine's raw output).
class Noise {
public:
    explicit Noise(std::uint32_t seed) : engine_(seed) {}
    double next()
    {
        double u1 = (static_cast<double>(engine_()) + 1.0) / 4294967296.0;
        double u2 = static_cast<double>(engine_()) / 4294967296.0;
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
    }

private:
    std::mt19937 engine_;
};

// `seconds` of white noise whose RMS goes from `fromDb` to `toDb` over
// [rampStart, rampStart + rampSeconds).
std::vector<float> whiteNoise(double seconds, double fromDb, double toDb = 0, double rampStart = 0, double rampSeconds = 0)
{
    Noise noise(7);
    std::vector<float> samples(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        double t = static_cast<double>(i) / kRate;
        double db = fromDb;
        if (rampSeconds > 0 && t >= rampStart)
            db = fromDb + (toDb - fromDb) * std::min(1.0, (t - rampStart) / rampSeconds);
        samples[i] = static_cast<float>(level(db) * noise.next());
    }
    return samples;
}

// A fan: low-passed noise (a rumble) with its motor's 100 Hz hum, at `db`.
std::vector<float> fanNoise(double seconds, double db)
{
    Noise noise(11);
    std::vector<double> raw(static_cast<std::size_t>(seconds * kRate));
    double low = 0;
    double sum = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        low = 0.97 * low + 0.03 * noise.next();
        raw[i] = low + 0.05 * std::sin(2.0 * M_PI * 100.0 * static_cast<double>(i) / kRate);
        sum += raw[i] * raw[i];
    }
    double scale = level(db) / std::sqrt(sum / static_cast<double>(raw.size()));
    std::vector<float> samples(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i)
        samples[i] = static_cast<float>(raw[i] * scale);
    return samples;
}

struct Speech {
    std::vector<float> samples; // at 24 kHz
    double end = 0;             // seconds into `samples` where it falls silent
};

// espeak-ng's voice (the toolkit's Kokoro) saying a sentence, at an RMS of
// `db` over its sounding part.
Speech spoken(Listening& l, const std::string& text, double db)
{
    const auto& folders = l.h.system->folders();
    EXPECT_TRUE(downloadKokoroModels(folders, {}));
    auto kokoro = KokoroSynthesizer::create(folders, "af_heart");
    EXPECT_TRUE(kokoro);
    auto wav = (*kokoro)->synthesize(text, "af_heart");
    EXPECT_TRUE(wav);
    auto file = l.h.root / "speech.wav";
    std::ofstream(file, std::ios::binary) << *wav;
    auto audio = readWaveAudio(file);
    EXPECT_TRUE(audio && audio->format.sampleRate == kRate && audio->format.channels == 1u);
    Speech speech{std::move(audio->interleaved)};
    float peak = 0;
    for (float sample : speech.samples)
        peak = std::max(peak, std::abs(sample));
    double sum = 0;
    std::size_t sounding = 0;
    std::size_t last = 0;
    for (std::size_t i = 0; i < speech.samples.size(); ++i) {
        if (std::abs(speech.samples[i]) > 0.02f * peak) {
            sum += speech.samples[i] * speech.samples[i];
            ++sounding;
            last = i;
        }
    }
    double scale = level(db) / std::sqrt(sum / static_cast<double>(sounding));
    for (float& sample : speech.samples)
        sample = static_cast<float>(sample * scale);
    speech.end = static_cast<double>(last + 1) / kRate;
    return speech;
}

// The room through a WAV file, as the test input hook reads it.
std::vector<float> throughWaveFile(Listening& l, const std::vector<float>& samples)
{
    auto file = l.h.root / "room.wav";
    std::ofstream(file, std::ios::binary) << waveFile(samples, kRate);
    auto audio = readWaveAudio(file);
    EXPECT_TRUE(audio);
    return audio ? audio->interleaved : std::vector<float>();
}

struct Heard {
    // When each segment was handed over, in seconds of audio.
    std::vector<double> segments;
    bool noSpeech = false;
};

// Plays `room` into a dictation 100 ms at a time, each heard as it comes;
// every segment transcribes to nothing, so listening goes on.
Heard listenTo(Listening& l, const std::vector<float>& room)
{
    l.h.input->format = {kRate, 1};
    l.begin(false, std::make_shared<VoiceActivityDetector>());
    Heard heard;
    const std::size_t step = kRate / 10;
    for (std::size_t at = 0; at < room.size(); at += step) {
        auto end = std::min(room.size(), at + step);
        l.h.input->deliver(std::vector<float>(room.begin() + static_cast<std::ptrdiff_t>(at), room.begin() + static_cast<std::ptrdiff_t>(end)));
        l.step(100ms);
        for (const auto& request : l.transcriptions()) {
            heard.segments.push_back(static_cast<double>(end) / kRate);
            l.answer(request, "");
        }
        if (l.voice().state().status == sentences::kNoSpeechDetected) {
            heard.noSpeech = true;
            break;
        }
    }
    return heard;
}

TEST(NoisyRoom, NoiseAloneIsNoSpeech)
{
    struct Case {
        const char* name;
        std::function<std::vector<float>()> room;
    };
    const Case cases[] = {
        {"steady noise at -50 dBFS", [] { return whiteNoise(61, -50); }},
        {"steady noise at -40 dBFS", [] { return whiteNoise(61, -40); }},
        {"steady noise at -30 dBFS", [] { return whiteNoise(61, -30); }},
        // RMS 0.002 to 0.008 in two seconds, ten seconds in.
        {"noise rising mid-way", [] { return whiteNoise(61, -54, -42, 10, 2); }},
        {"a fan", [] { return fanNoise(61, -35); }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Listening l(std::string("noise-") + std::to_string(&test - cases));
        auto heard = listenTo(l, throughWaveFile(l, test.room()));
        EXPECT_TRUE(heard.segments.empty())
            << heard.segments.size() << " segments, the first at " << (heard.segments.empty() ? 0 : heard.segments[0]) << " s";
        EXPECT_TRUE(heard.noSpeech);
        EXPECT_FALSE(l.voice().state().recording);
    }
}

TEST(NoisyRoom, SpeechInNoiseEndsItsSegmentAboutASecondAfterTheSpeech)
{
    struct Case {
        const char* name;
        double noiseDb;
        double speechDb;
        bool fan;
    };
    const Case cases[] = {
        {"quiet room", -50, -20, false},
        {"hiss", -40, -20, false},
        {"loud hiss", -30, -15, false},
        {"a fan", -35, -18, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Listening l(std::string("speech-") + std::to_string(&test - cases));
        auto speech = spoken(l, "Please add milk and bread to my shopping list.", test.speechDb);
        constexpr double kSpeechAt = 4.0;
        auto room = test.fan ? fanNoise(12, test.noiseDb) : whiteNoise(12, test.noiseDb);
        auto offset = static_cast<std::size_t>(kSpeechAt * kRate);
        ASSERT_LT(offset + speech.samples.size(), room.size());
        for (std::size_t i = 0; i < speech.samples.size(); ++i)
            room[offset + i] += speech.samples[i];
        auto heard = listenTo(l, throughWaveFile(l, room));
        ASSERT_EQ(heard.segments.size(), 1u);
        double after = heard.segments[0] - (kSpeechAt + speech.end);
        std::cout << test.name << ": the segment ended " << after << " s after the speech\n";
        EXPECT_GE(after, 0.75);
        EXPECT_LE(after, 1.5);
        EXPECT_FALSE(heard.noSpeech);
        EXPECT_TRUE(l.voice().state().recording) << "dictation listens on";
    }
}

} // namespace
} // namespace mirel::notch

// The cost of listening to silence: a voice object's listen loop on the
// sound server's default input (with PULSE_SERVER set, e.g. the test
// server of scripts/sound-server.sh, whose null-sink monitor is silent),
// or on a paced WAV input of silence otherwise or with --wav. Measures the
// process's CPU time (getrusage: the capture thread, the converter, the
// polls and the detector) over a few seconds. Goal: at most 3% of one core.
//
//   bench_voice_listen [--wav] [seconds]

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/goals.h"
#include "native/notch/voice/Voice.h"
#include "native/notch/voice/WaveFile.h"
#include "native/notch/voice/listen/PulseAudioInput.h"
#include "native/notch/voice/listen/RealTimeLoop.h"
#include "native/notch/voice/listen/WaveAudioInput.h"

using namespace mirel::notch;
using namespace std::chrono_literals;

namespace {

double cpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace

int main(int argc, char** argv)
{
    bool wave = false;
    double seconds = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--wav") == 0)
            wave = true;
        else
            seconds = std::atof(argv[i]);
    }
    const char* server = std::getenv("PULSE_SERVER");
    if (!server || !*server)
        wave = true;

    auto root = std::filesystem::temp_directory_path() / ("mirel-listen-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    auto silence = root / "silence.wav";
    {
        // One second at 48 kHz; the input then goes on with silence.
        std::ofstream(silence, std::ios::binary) << waveFile(std::vector<float>(48'000, 0.0f), 48'000);
    }

    testing::RealTimeLoop loop;
    VoicePeers peers;
    peers.scheduler = &loop;
    peers.post = [&loop](std::function<void()> work) { loop.post(std::move(work)); };
    peers.folders = VoiceFolders::under(root);
    if (wave)
        peers.audioInput = [silence]() -> std::unique_ptr<AudioInput> { return std::make_unique<WaveAudioInput>(silence, true); };
    else
        peers.audioInput = []() -> std::unique_ptr<AudioInput> { return std::make_unique<PulseAudioInput>(); };
    int status = 0;
    {
        VoiceSystem system(std::move(peers));
        Voice& voice = system.shared();
        voice.engines().setDetector(std::make_shared<VoiceActivityDetector>(0.5));
        bool ended = false;
        std::string failure;
        voice.listen(voice.generation(), [&](tl::expected<void, VoiceError> result) {
            ended = true;
            if (!result)
                failure = result.error().description;
        });
        loop.runUntil([&] { return ended; }, 1s); // warm-up
        double cpuBefore = cpuSeconds();
        auto wallBefore = std::chrono::steady_clock::now();
        loop.runUntil([&] { return ended; }, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::duration<double>(seconds)));
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        double share = (cpuSeconds() - cpuBefore) / wall;
        mirel::bench::Goals goals;
        const std::string figure = std::string("listening to silence (") + (wave ? "WAV input" : "sound server")
            + "), share of one core";
        if (ended)
            goals.notMeasured(figure, "listening ended early: " + failure);
        else
            goals.atMost(figure, share * 100, 3, "%");
        status = goals.status();
        voice.stop();
    }
    std::filesystem::remove_all(root);
    return status;
}

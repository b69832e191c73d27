// One `voice-state` report, built and encoded, with every local speech
// model and the omni model installed (the most file checks a report makes).
// Goal: a median of at most 1 ms. Run with --benchmark_repetitions=9.

#include <benchmark/benchmark.h>

#include "bench/benchmark_goals.h"

#include <fstream>

#include "native/notch/Emit.h"
#include "native/notch/voice/VoiceCatalog.h"
#include "native/notch/testing/VoiceHarness.h"

namespace {

using namespace mirel::notch;
namespace fs = std::filesystem;

// Creates the parent folders first so nested paths work, and writes in binary so the content lands
// byte for byte.
void write(const fs::path& file, const std::string& content)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

// Lays out files so that every local speech model and the omni model count as installed, giving a
// report its most file checks.
void installEverything(const VoiceFolders& folders)
{
    fs::create_directories(folders.whisper);
    // The Whisper model gets its expected size from resize_file rather than by writing its bytes.
    std::ofstream(folders.whisper / "ggml-base.bin").close();
    fs::resize_file(folders.whisper / "ggml-base.bin", kWhisperModelBytes);
    write(folders.whisper / ".verified", std::string(64, 'a'));
    (void)downloadParakeetModels(folders, true, {});
    (void)downloadParakeetModels(folders, false, {});
    (void)downloadKokoroModels(folders, {});
    (void)ensurePocketTtsModels(folders, {});
    // Four omni parts of 100 to 103 bytes, each listed in the catalog with its size; part-2.gguf,
    // for example, is 102 bytes and listed as 102.
    nlohmann::json files = nlohmann::json::array();
    fs::path omni = folders.desktopModels / "LiquidAI--LFM3-Omni-2B-GGUF";
    for (int i = 0; i < 4; ++i) {
        std::string name = "part-" + std::to_string(i) + ".gguf";
        write(omni / name, std::string(100 + i, 'x'));
        files.push_back({{"path", name}, {"size", 100 + i}});
    }
    write(omni / ".installed", "r1");
    write(folders.desktopModels / "resolved-catalog.json",
        nlohmann::json::array({{{"id", kOmniModelId}, {"revision", "r1"}, {"files", files}}}).dump());
}

void VoiceStateReport(benchmark::State& state)
{
    testing::VoiceHarness h("bench");
    installEverything(h.system->folders());
    h.shared().useAgent({.agentId = "a", .speechModel = std::string(kOmniModelId),
        .transcribeModel = std::string(kOmniModelId)});
    // With fewer than 5 downloaded models the loop would time a cheaper report, so the run is
    // skipped instead.
    if (h.shared().snapshotReport()["downloaded"].size() != 5) {
        state.SkipWithError("not every model is installed");
        return;
    }
    // Each iteration builds the report anew and encodes it; DoNotOptimize keeps the encoding from
    // being dropped.
    for (auto _ : state) {
        auto line = encodeMessage(h.shared().snapshotReport());
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(VoiceStateReport)->Unit(benchmark::kMicrosecond);

} // namespace

// The run fails its goal if VoiceStateReport takes more than 1 ms.
int main(int argc, char** argv)
{
    return mirel::bench::runBenchmarks(argc, argv,
        {mirel::bench::timeAtMost("VoiceStateReport", 1, "one voice-state report")});
}


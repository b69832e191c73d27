// The time from `speak` to the first samples written to the sound output,
// for a 300-character reply, with each local speech engine loaded (the
// main thread is the benchmark's own, running the voice's main queue).
// Goal: at most 300 ms. Run with --benchmark_repetitions=5.

#include <benchmark/benchmark.h>

#include "bench/benchmark_goals.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "native/notch/testing/VoiceHarness.h"
#include "native/notch/voice/speech/AudioOutput.h"
#include "native/notch/voice/speech/VoicePlayback.h"

namespace {

using namespace mirel::notch;
using Clock = std::chrono::steady_clock;

// Notes when the first samples arrive; everything counts as heard at once.
class FirstWriteOutput final : public AudioOutput {
public:
    tl::expected<std::unique_ptr<AudioStream>, std::string> open(std::stop_token) override
    {
        return std::unique_ptr<AudioStream>(new Stream(*this));
    }
    std::atomic<bool> written{false};
    Clock::time_point at;

private:
    class Stream final : public AudioStream {
    public:
        explicit Stream(FirstWriteOutput& owner) : owner_(owner) {}
        std::size_t writableFrames() override { return 1 << 20; }
        tl::expected<void, std::string> write(std::span<const float> frames) override
        {
            if (!frames.empty() && !owner_.written) {
                owner_.at = Clock::now();
                owner_.written = true;
            }
            played_ += frames.size();
            return {};
        }
        std::uint64_t playedFrames() override { return played_; }

    private:
        FirstWriteOutput& owner_;
        std::uint64_t played_ = 0;
    };
};

const std::string kReply =
    "Here is a short summary of your day. You have three meetings this morning, the first one at nine with the "
    "design team. Lunch is free, so you could take a walk. In the afternoon, remember to send the report to Anna "
    "before four, and the weather looks fine for cycling home later.";

void FirstBuffer(benchmark::State& state, bool kokoro)
{
    auto output = std::make_shared<FirstWriteOutput>();
    testing::VoiceHarness h(kokoro ? "bench-kokoro" : "bench-pocket", output);
    const auto& folders = h.system->folders();
    if (kokoro) {
        (void)downloadKokoroModels(folders, {});
        h.shared().engines().setKokoro(KokoroSynthesizer::create(folders, "af_heart").value());
        h.standard->setText("voice.speechModel", "kokoro");
    } else {
        (void)ensurePocketTtsModels(folders, {});
        h.shared().engines().setPocketTts(PocketSynthesizer::create(folders, "alba").value());
    }
    for (auto _ : state) {
        output->written = false;
        bool ended = false;
        auto start = Clock::now();
        h.shared().speak(kReply, false, [&](Voice::SpeechEnd, std::uint64_t) { ended = true; });
        // The first samples are written on the playback executor, which
        // posts nothing back: run the main queue and look in between.
        while (!output->written) {
            h.queue.runUntil([] { return true; });
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        state.SetIterationTime(std::chrono::duration<double>(output->at - start).count());
        h.shared().stop();
        while (!ended) {
            h.scheduler.advance(std::chrono::milliseconds(50));
            h.queue.runUntil([] { return true; });
        }
        // The old stream is closed before the next round looks for writes.
        while (h.shared().speaker().playback().prepared())
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

} // namespace

BENCHMARK_CAPTURE(FirstBuffer, pocket_tts, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(FirstBuffer, kokoro, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
int main(int argc, char** argv)
{
    using mirel::bench::timeAtMost;
    return mirel::bench::runBenchmarks(argc, argv,
        {timeAtMost("FirstBuffer/pocket_tts/iterations:5/manual_time", 300, "speak to the first samples, Pocket TTS"),
            timeAtMost("FirstBuffer/kokoro/iterations:5/manual_time", 300, "speak to the first samples, Kokoro")});
}


// The widget's view costs: the Markdown block parser runs on every rebuild
// of a reply (goal: a 100 KB reply in at most 2 ms), and the composer's
// beam repaints at most 30 times a second, and not at all once motion is
// reduced and it stands still.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include "common/time/clock.h"
#include "native/notch/State.h"
#include "native/notch/view/MarkdownBlock.h"
#include "native/notch/view/WidgetView.h"

namespace {

using namespace mirel::notch;

std::string hundredKilobyteReply()
{
    const std::string piece = "# Heading of a section\n"
                              "A paragraph with **strong** text, `code` and a [link](https://example.org).\n"
                              "- a bullet item\n"
                              "12. a numbered item\n"
                              "> a quoted line\n"
                              "---\n"
                              "```cpp\nint main() {\n    return 0;\n}\n```\n"
                              "| Name | Value |\n|---|---|\n| one | 1 |\n| two | 2 |\n\n";
    std::string reply;
    while (reply.size() < 100 * 1024)
        reply += piece;
    return reply;
}

void markdownParse100KB(benchmark::State& state)
{
    std::string reply = hundredKilobyteReply();
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownBlock::parse(reply));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(reply.size()));
}
BENCHMARK(markdownParse100KB)->Unit(benchmark::kMillisecond);

// Paints of the prompt row in one second of an open, focused widget.
void beamPaintsPerSecond(benchmark::State& state, bool reduceMotion)
{
    mirel::ManualClock clock;
    VoiceSystem voices{VoicePeers{}};
    Voice& voice = voices.shared();
    State model([](const nlohmann::json&) {}, clock, voice, true);
    model.agents.set({WidgetAgent{.id = "a", .name = "Mirel"}});
    model.chooseAgent("a");
    model.expanded.set(true);
    Theme theme = Theme::standard();
    theme.reduceMotion = reduceMotion;
    applyMotionPreference(theme); // as the program does at start
    WidgetView view(model, theme, {.now = [] {
        using namespace std::chrono;
        return duration<double>(system_clock::now().time_since_epoch()).count();
    }});
    model.changed.connect([&] { view.refresh(); });
    view.refresh();
    view.resize(372, view.naturalHeight());
    view.show();
    model.inputActive.set(true);
    for (auto _ : state) {
        // Let the first frames settle, then count one second.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 200)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        int before = view.composer().promptRowPaints();
        QElapsedTimer second;
        second.start();
        while (second.elapsed() < 1000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        state.counters["paintsPerSecond"] = view.composer().promptRowPaints() - before;
    }
}
BENCHMARK_CAPTURE(beamPaintsPerSecond, beamRunning, false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(beamPaintsPerSecond, reduceMotion, true)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

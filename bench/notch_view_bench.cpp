// The widget's view costs: the Markdown block parser runs on every rebuild
// of a reply (goal: a 100 KB reply in at most 2 ms), and the composer's
// beam repaints at most 30 times a second, and not at all once motion is
// reduced and it stands still.
//
// Long replies: from a reply taken in to the reply painted whole (goals: a
// 500-item list in 16 ms, 100 KB of mixed Markdown in 100 ms, 1 MB in 1 s),
// the longest stretch the GUI thread spent away from its event loop
// meanwhile (goal: under 50 ms, so a ping is answered in time), and the
// memory the reply holds and gives back when its tab closes (goal: at most
// 100 MB above idle for 1 MB). The sizes 1 KB to 1 MB show how it grows.
//
// Replies whose one block is huge (a word without spaces, a paragraph of
// links, a table of 10,000 rows, a megabyte mixing them) have the same
// goals: painted within 1 s, no turn over 50 ms, at most 100 MB held and
// the memory back within 20 MB once the reply is gone.
//
// The views in this process, on the X server in DISPLAY when there is one;
// a reply's own `setResponse` (its first layout) counts among the GUI
// turns. The whole widget program, the reply read from its pipe and
// scrolled to its end, is bench_notch_huge_reply's.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

#include "bench/benchmark_goals.h"
#include "common/time/clock.h"
#include "native/notch/State.h"
#include "native/notch/voice/Voice.h"
#include "native/notch/testing/HugeReplies.h"
#include "native/notch/view/MarkdownBlock.h"
#include "native/notch/view/MarkdownReplyView.h"
#include "native/notch/view/WidgetView.h"

namespace {

using namespace mirel::notch;
using namespace mirel::notch::testing;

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

std::string numberedList(int items)
{
    std::string reply;
    for (int i = 1; i <= items; ++i)
        reply += std::to_string(i) + ". " + std::to_string(i) + "\n";
    return reply;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& value) { return double(value.tv_sec) + double(value.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double residentMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct ReplyHost {
    mirel::ManualClock clock;
    VoiceSystem voices{VoicePeers{}};
    State model{[](const nlohmann::json&) {}, clock, voices.shared(), true};
    std::unique_ptr<WidgetView> view;
    MarkdownReplyView* reply_ = nullptr;

    ReplyHost()
    {
        model.agents.set({WidgetAgent{.id = "a", .name = "Mirel"}});
        model.chooseAgent("a");
        model.expanded.set(true);
        Theme theme = Theme::standard();
        theme.reduceMotion = true;
        view = std::make_unique<WidgetView>(model, theme, WidgetViewActions{.now = [] { return 0.0; }});
        model.changed.connect([this] { view->refresh(); });
        view->refresh();
        view->resize(372, view->naturalHeight());
        view->show();
        settle();
        for (QWidget* child : view->findChildren<QWidget*>()) {
            if (auto* reply = dynamic_cast<MarkdownReplyView*>(child))
                reply_ = reply;
        }
    }
    void settle()
    {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    MarkdownReplyView& reply() { return *reply_; }
    void setResponse(const std::string& text)
    {
        model.editChats([&](ChatTabs& chats) {
            chats.current().sentMessage = "Tell me";
            chats.current().response = text;
        });
    }
};

// Runs the event loop until the reply is whole and painted; answers the
// longest stretch between two turns of the loop, in milliseconds.
double runUntilPainted(ReplyHost& host, QElapsedTimer& since)
{
    // A call that posts itself again each time it runs, as a line from the
    // pipe is posted: the gaps between its runs are how long a ping waits.
    // From the start: the reply's own `setResponse` (its first layout) is
    // a turn of the loop too.
    double longest = 0;
    qint64 last = 0;
    bool running = true;
    std::function<void()> ping = [&] {
        qint64 now = since.elapsed();
        longest = std::max(longest, double(now - last));
        last = now;
        if (running)
            QMetaObject::invokeMethod(QCoreApplication::instance(), ping, Qt::QueuedConnection);
    };
    ping();
    while (!host.reply().complete())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    host.view->resize(372, host.view->naturalHeight());
    host.view->repaint();
    longest = std::max(longest, double(since.elapsed() - last));
    running = false;
    QApplication::processEvents();
    return longest;
}

void replyToPainted(benchmark::State& state, std::string text)
{
    ReplyHost host;
    ::malloc_trim(0);
    double idle = residentMegabytes();
    double held = 0, closed = 0, longest = 0;
    for (auto _ : state) {
        QElapsedTimer since;
        since.start();
        host.setResponse(text);
        longest = std::max(longest, runUntilPainted(host, since));
        state.SetIterationTime(double(since.nsecsElapsed()) / 1e9);
        held = residentMegabytes() - idle;
        // The tab closes: its reply's views go.
        host.setResponse("");
        host.settle();
        ::malloc_trim(0);
        closed = residentMegabytes() - idle;
    }
    state.counters["bytes"] = double(text.size());
    state.counters["longestTurnMs"] = longest;
    state.counters["heldMB"] = held;
    state.counters["afterCloseMB"] = closed;
}
BENCHMARK_CAPTURE(replyToPainted, list500, numberedList(500))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(replyToPainted, mixed1KB, mixedReply(1024))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(replyToPainted, mixed10KB, mixedReply(10 * 1024))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(replyToPainted, mixed100KB, mixedReply(100 * 1024))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(replyToPainted, mixed1MB, mixedReply(1024 * 1024))
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

#define HUGE_REPLY(name, text) \
    BENCHMARK_CAPTURE(replyToPainted, name, text)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond)
HUGE_REPLY(word100KB, hugeWord(100 * 1024));
HUGE_REPLY(word300KB, hugeWord(300 * 1024));
HUGE_REPLY(word1MB, hugeWord(1024 * 1024));
HUGE_REPLY(links1k, paragraphOfLinks(1000));
HUGE_REPLY(links3k, paragraphOfLinks(3000));
HUGE_REPLY(links10k, paragraphOfLinks(10'000));
HUGE_REPLY(links30k, paragraphOfLinks(30'000));
HUGE_REPLY(table10kRows, tableOfRows(10'000));
HUGE_REPLY(code30kLines, codeOfLines(30'000));
HUGE_REPLY(hugeMix1MB, hugeMix());
#undef HUGE_REPLY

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
        double cpuBefore = cpuSeconds();
        QElapsedTimer second;
        second.start();
        // Waiting as the program's event loop waits, not spinning.
        QTimer::singleShot(1000, qApp, [] { QApplication::exit(); });
        QApplication::exec();
        state.counters["paintsPerSecond"] = view.composer().promptRowPaints() - before;
        // The share of a core the view takes while the beam runs (its
        // frames, the paints below and above it, the flush to the screen).
        state.counters["cpuPercent"] = 100 * (cpuSeconds() - cpuBefore) * 1000 / double(second.elapsed());
    }
}
BENCHMARK_CAPTURE(beamPaintsPerSecond, beamRunning, false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(beamPaintsPerSecond, reduceMotion, true)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // On the X server users have when there is one (bench/run.sh gives
    // one); the offscreen platform only without.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    QApplication app(argc, argv);
    std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));
    using namespace mirel::bench;
    std::vector<Goal> goals{timeAtMost("markdownParse100KB", 2, "Markdown parser on 100 KB")};
    struct Reply {
        const char* name;
        double paintedMs;
        bool huge; // 1 MB or a block of its size: memory held and given back
    };
    const std::string iterated = "/iterations:1/manual_time";
    for (const Reply& reply : {Reply{"list500", 16, false}, Reply{"mixed100KB", 100, false},
             Reply{"mixed1MB", 1000, true}, Reply{"word1MB", 1000, true}, Reply{"links30k", 1000, true},
             Reply{"table10kRows", 1000, true}, Reply{"code30kLines", 1000, true}, Reply{"hugeMix1MB", 1000, true}}) {
        std::string name = std::string("replyToPainted/") + reply.name;
        bool once = std::string(reply.name) != "list500" && std::string(reply.name) != "mixed100KB";
        name += once ? iterated : "/manual_time";
        goals.push_back(timeAtMost(name, reply.paintedMs, std::string(reply.name) + ": reply taken in to painted whole"));
        goals.push_back(counterAtMost(name, "longestTurnMs", 50, "ms",
            std::string(reply.name) + ": longest GUI turn meanwhile, first layout counted"));
        if (reply.huge) {
            goals.push_back(counterAtMost(name, "heldMB", 100, "MB", std::string(reply.name) + ": memory held"));
            goals.push_back(counterAtMost(name, "afterCloseMB", 20, "MB",
                std::string(reply.name) + ": memory still held once its tab closed"));
        }
    }
    goals.push_back(counterAtMost("beamPaintsPerSecond/beamRunning/iterations:1", "paintsPerSecond", 30, "a second",
        "the focused field's paints with its beam running"));
    goals.push_back(counterAtMost("beamPaintsPerSecond/reduceMotion/iterations:1", "paintsPerSecond", 0, "a second",
        "the focused field's paints with motion reduced"));
    return runBenchmarks(argc, argv, goals);
}

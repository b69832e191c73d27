// The menu as the user meets it: from a click on the status button to the
// first paint of the panel's content (goal: at most 50 ms), and what the
// menu costs while its panel is closed (goal: no CPU; the 2-second refresh
// runs only while the panel is open). In process, on the platform named by
// QT_QPA_PLATFORM (offscreen when unset; xcb under Xvfb measures the X
// server's round trips too).

#include <benchmark/benchmark.h>

#include "bench/benchmark_goals.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include "native/notch/menu/MenuBarState.h"
#include "native/notch/menu/view/status/MenuBarShell.h"

namespace {

using namespace mirel::notch;
using nlohmann::json;

class ImmediateScheduler final : public Scheduler {
public:
    void after(std::chrono::milliseconds delay, std::function<void()> work) override
    {
        QTimer::singleShot(delay, qApp, std::move(work));
    }
};

json menuConfig()
{
    json models = json::array();
    for (int index = 0; index < 4; ++index)
        models.push_back({{"id", "model-" + std::to_string(index)}, {"name", "Model " + std::to_string(index)},
            {"capabilities", {"chat", "image"}}, {"size", "4.2 GB"}});
    return {{"type", "config"}, {"menuModels", models},
        {"menuRecommendedModels", json::array({{{"id", "r"}, {"name", "Omni 4B"}, {"capabilities", {"chat"}},
                                      {"size", "3.1 GB"}}})},
        {"appVersion", "0.2.0"}};
}

struct Menu {
    Menu()
    {
        state.update(menuConfig(), {{.id = "agent-1"}});
        shell = std::make_unique<MenuBarShell>(MenuBarShellPeers{
            .menuBar = {
                .state = &state,
                .scheduler = &scheduler,
                .leftButtonDown = [] { return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton); },
                .voiceHold = [](bool) {},
                .openChat = [](const std::optional<std::string>&) {},
                .quit = [] {},
                .visibility = [](bool) {},
            },
        });
        shell->panel().painted = [this] { painted = true; };
    }
    ImmediateScheduler scheduler;
    MenuBarState state{MenuPeers{.send = [](const json&) {}}};
    std::unique_ptr<MenuBarShell> shell;
    bool painted = false;
};

Menu& menu()
{
    static Menu made;
    return made;
}

void clickToFirstPaint(benchmark::State& state)
{
    Menu& m = menu();
    StatusButton* button = m.shell->statusButton();
    if (!button) {
        state.SkipWithError("a tray icon stands for the menu here; the status button is what is measured");
        return;
    }
    for (auto _ : state) {
        m.painted = false;
        QElapsedTimer clock;
        clock.start();
        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(14, 14));
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(14, 14));
        while (!m.painted)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        m.shell->panel().dismiss();
        QApplication::processEvents();
    }
}
BENCHMARK(clickToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50)->Repetitions(5)
    ->ReportAggregatesOnly(true);

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& value) { return double(value.tv_sec) + double(value.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The event loop left to itself with the panel closed after having been
// open on the permissions page (whose refresh is the busiest).
void closedMenuCost(mirel::bench::Goals& goals)
{
    Menu& m = menu();
    m.state.page.set({MenuPage::Kind::permissions, ""});
    m.shell->controller().showMenu();
    QApplication::processEvents();
    m.shell->panel().dismiss();
    QApplication::processEvents();
    // A second for the closing's own work (deferred deletes, the hold
    // timers of the last clicks) before the idle time counts.
    QTimer::singleShot(std::chrono::seconds(1), qApp, [] { QApplication::quit(); });
    QApplication::exec();
    const double seconds = 5;
    double before = cpuSeconds();
    QTimer::singleShot(std::chrono::milliseconds(int(seconds * 1000)), qApp, [] { QApplication::quit(); });
    QApplication::exec();
    double used = cpuSeconds() - before;
    // A closed menu has nothing to do: a millisecond over five seconds
    // leaves room for the event loop's own wake-ups, not for a timer.
    std::printf("closed menu's refresh timer: %s\n", m.shell->panel().isShown() ? "open" : "stopped");
    goals.atMost("a closed menu's CPU over 5 s", used * 1000, 1, "ms");
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    using namespace mirel::bench;
    Goals goals;
    holdAll(goals, runAll(argc, argv),
        {timeAtMost("clickToFirstPaint/iterations:50/repeats:5/manual_time", 50, "menu click to the panel's first paint")});
    closedMenuCost(goals);
    return goals.status();
}

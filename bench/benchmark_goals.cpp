/*
 * Collects the Google Benchmark runs of one program by name and holds figures read from them to
 * goals. runBenchmarks calls runAll, which runs the registered benchmarks through a console
 * reporter that also files each run into a Runs map. It then calls holdAll, which asks each Goal's
 * measure function for its figure and passes it to a shared Goals object. That object's status
 * becomes the exit code. timeAtMost and counterAtMost build Goal values whose measure functions
 * capture the benchmark name by value, so they do not depend on their arguments outliving them.
 */
#include "bench/benchmark_goals.h"

#include <algorithm>
#include <string_view>

namespace mirel::bench {

void Runs::add(const benchmark::BenchmarkReporter::Run& run)
{
    // Failed runs are never stored, so a goal on them reads as not measured.
    if (run.error_occurred)
        return;
    // Of the aggregates only the median is kept. The mean and stddev rows share its run name and
    // would otherwise overwrite it.
    if (run.run_type == benchmark::BenchmarkReporter::Run::RT_Aggregate) {
        // run_name leaves out the aggregate's suffix, so the median lands on the same key as the
        // single runs and replaces whichever one was stored.
        if (run.aggregate_name == "median")
            runs_[run.run_name.str()] = run; // the median stands for the name
        return;
    }
    // A single run counts until an aggregate replaces it.
    runs_.try_emplace(run.run_name.str(), run);
}

// A null result means no usable run of that name was reported, and the callers turn it into an
// empty optional.
const benchmark::BenchmarkReporter::Run* Runs::find(const std::string& name) const
{
    auto it = runs_.find(name);
    return it == runs_.end() ? nullptr : &it->second;
}

std::optional<double> Runs::milliseconds(const std::string& name) const
{
    const auto* run = find(name);
    if (!run)
        return std::nullopt;
    // For example, 2500 µs per iteration gives a multiplier of 1e6, so 2500 / 1e6 = 0.0025 s,
    // which is 2.5 ms.
    double perUnit = benchmark::GetTimeUnitMultiplier(run->time_unit); // units per second
    return run->GetAdjustedRealTime() / perUnit * 1000.0;
}

// The counter value is read as reported, so a kAvgIterations counter arrives already divided by
// the iteration count.
std::optional<double> Runs::counter(const std::string& name, const std::string& counter) const
{
    const auto* run = find(name);
    if (!run)
        return std::nullopt;
    auto it = run->counters.find(counter);
    if (it == run->counters.end())
        return std::nullopt;
    return double(it->second);
}

namespace {

// The console's report as usual, every run kept for the goals.
class KeepingReporter : public benchmark::ConsoleReporter {
public:
    explicit KeepingReporter(Runs& runs) : runs_(runs) { }
    // Runs are stored before the console prints them. A run that reaches the console is therefore
    // also available to the goals.
    void ReportRuns(const std::vector<Run>& reports) override
    {
        for (const auto& run : reports)
            runs_.add(run);
        ConsoleReporter::ReportRuns(reports);
    }

private:
    Runs& runs_;
};

} // namespace

Runs runAll(int argc, char** argv)
{
    // Initialize strips the benchmark flags it recognises out of argc and argv.
    benchmark::Initialize(&argc, argv);
    Runs runs;
    KeepingReporter reporter(runs);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Runs owns copies of the runs, so it stays valid after Shutdown.
    benchmark::Shutdown();
    return runs;
}

void holdAll(Goals& held, const Runs& runs, const std::vector<Goal>& goals)
{
    for (const auto& goal : goals) {
        auto value = goal.measure(runs);
        // An empty figure means the measure function found no run, which counts as a shortfall.
        if (!value)
            held.notMeasured(goal.figure, "its benchmark did not run");
        else if (goal.atMost)
            held.atMost(goal.figure, *value, goal.goal, goal.unit);
        else
            held.atLeast(goal.figure, *value, goal.goal, goal.unit);
    }
}

// The listing check scans argv before runAll, because Initialize removes the flags it recognises.
int runBenchmarks(int argc, char** argv, const std::vector<Goal>& goals)
{
    // Listing the benchmarks measures nothing, and so holds no goal.
    const bool listing = std::any_of(argv + 1, argv + argc,
        [](const char* argument) { return std::string_view(argument).starts_with("--benchmark_list_tests"); });
    Runs runs = runAll(argc, argv);
    if (listing)
        return 0;
    Goals held;
    holdAll(held, runs, goals);
    return held.status();
}

Goal timeAtMost(const std::string& benchmark, double goalMs, const std::string& figure)
{
    // An empty figure name falls back to the benchmark name.
    return {.figure = figure.empty() ? benchmark : figure,
        .measure = [benchmark](const Runs& runs) { return runs.milliseconds(benchmark); },
        .goal = goalMs};
}

Goal counterAtMost(const std::string& benchmark, const std::string& counter, double goal, const std::string& unit,
    const std::string& figure)
{
    // The default figure name joins the benchmark name and the counter name with a space.
    return {.figure = figure.empty() ? benchmark + " " + counter : figure,
        .measure = [benchmark, counter](const Runs& runs) { return runs.counter(benchmark, counter); },
        .goal = goal,
        .unit = unit};
}

} // namespace mirel::bench

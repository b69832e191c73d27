#pragma once

// The figures of a Google Benchmark program held to the project's goals:
// main runs the registered benchmarks as BENCHMARK_MAIN does and then
// reads each goal's figure from the runs.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/goals.h"

namespace mirel::bench {

// The runs of one Google Benchmark program, by name ("Name/arg", or
// "Name/arg_median" for a repetition's median); the median stands for the
// name itself when repetitions were asked for.
class Runs {
public:
    void add(const benchmark::BenchmarkReporter::Run& run);
    // The real time per iteration in milliseconds.
    std::optional<double> milliseconds(const std::string& name) const;
    std::optional<double> counter(const std::string& name, const std::string& counter) const;

private:
    const benchmark::BenchmarkReporter::Run* find(const std::string& name) const;
    std::map<std::string, benchmark::BenchmarkReporter::Run> runs_;
};

// One goal read from the runs: empty when the run did not take the figure.
struct Goal {
    std::string figure;
    std::function<std::optional<double>(const Runs&)> measure;
    double goal = 0;
    std::string unit = "ms";
    bool atMost = true;
};

// Runs the program's registered benchmarks as BENCHMARK_MAIN does, their
// report on the console as usual.
Runs runAll(int argc, char** argv);
// The same, then holds their figures to `goals`; answers the exit status.
int runBenchmarks(int argc, char** argv, const std::vector<Goal>& goals);
// Each goal's figure read from `runs` and held.
void holdAll(Goals& held, const Runs& runs, const std::vector<Goal>& goals);

// Goals whose figure is one benchmark's time or one of its counters.
Goal timeAtMost(const std::string& benchmark, double goalMs, const std::string& figure = {});
Goal counterAtMost(const std::string& benchmark, const std::string& counter, double goal, const std::string& unit,
    const std::string& figure = {});

} // namespace mirel::bench

#pragma once

// A benchmark's figures held to the project's goals. Each figure is printed
// beside its goal and, when MIREL_BENCH_RESULTS names a file, appended to it
// as one tab-separated line (figure, value, goal, "ok" or "SHORT"), which
// bench/run.sh shows as one table at the end. A figure that falls short
// also gets one line on standard error naming it, and the program's exit
// status says whether every figure held.

#include <string>

namespace mirel::bench {

class Goals {
public:
    // `value` at most `goal` (times, memory, CPU shares).
    void atMost(const std::string& figure, double value, double goal, const std::string& unit);
    // `value` at least `goal` (rates, speed ratios).
    void atLeast(const std::string& figure, double value, double goal, const std::string& unit);
    // A figure the run could not take (a benchmark filtered out or failed).
    void notMeasured(const std::string& figure, const std::string& why);
    // 0 when every figure held, else 1.
    int status() const { return short_ ? 1 : 0; }

private:
    void hold(const std::string& figure, double value, double goal, const std::string& unit, bool atMost);

    bool short_ = false;
};

} // namespace mirel::bench

/*
 * Prints each figure beside its goal and records whether it held. atMost and atLeast both go
 * through hold, which formats the value and the goal with the same number() rule, prints one line
 * to standard output, adds a line on standard error for a shortfall, and appends a results line.
 * notMeasured always counts as a shortfall. A single short_ flag is shared by all calls on one
 * Goals, and status() reads it.
 */
#include "bench/goals.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace mirel::bench {

namespace {

// Three significant digits, and whole numbers from a thousand on either
// side of zero, where three digits would need an exponent.
std::string number(double value)
{
    char text[64];
    // For example, 12.345 prints as "12.3", 0.0000123 as "1.23e-05", and 123456.7 as "123457".
    std::snprintf(text, sizeof text, std::abs(value) >= 1000 ? "%.0f" : "%.3g", value);
    return text;
}

void record(const std::string& figure, const std::string& value, const std::string& goal, const char* verdict)
{
    const char* file = std::getenv("MIREL_BENCH_RESULTS");
    // With the variable unset or empty, nothing is written to any file.
    if (!file || !*file)
        return;
    // The file is opened in append mode and closed for each figure, so every figure adds exactly
    // one line. A file that cannot be opened is skipped without an error.
    if (FILE* out = std::fopen(file, "a")) {
        std::fprintf(out, "%s\t%s\t%s\t%s\n", figure.c_str(), value.c_str(), goal.c_str(), verdict);
        std::fclose(out);
    }
}

} // namespace

void Goals::atMost(const std::string& figure, double value, double goal, const std::string& unit)
{
    hold(figure, value, goal, unit, true);
}

void Goals::atLeast(const std::string& figure, double value, double goal, const std::string& unit)
{
    hold(figure, value, goal, unit, false);
}

void Goals::hold(const std::string& figure, double value, double goal, const std::string& unit, bool atMost)
{
    // A NaN value fails both comparisons, so it always counts as short.
    bool held = atMost ? value <= goal : value >= goal;
    std::string shown = number(value) + (unit.empty() ? "" : " " + unit);
    std::string wanted = std::string(atMost ? "<= " : ">= ") + number(goal) + (unit.empty() ? "" : " " + unit);
    std::printf("%s: %s (goal: %s)%s\n", figure.c_str(), shown.c_str(), wanted.c_str(), held ? "" : "  SHORT");
    // Standard output is flushed before the standard error line, so the figure's own line comes
    // first when both streams share a terminal or pipe.
    std::fflush(stdout);
    if (!held) {
        std::fprintf(stderr, "short of its goal: %s %s (goal: %s)\n", figure.c_str(), shown.c_str(), wanted.c_str());
        short_ = true;
    }
    record(figure, shown, wanted, held ? "ok" : "SHORT");
}

void Goals::notMeasured(const std::string& figure, const std::string& why)
{
    // A goal nobody checked has not held.
    std::printf("%s: not measured (%s)  SHORT\n", figure.c_str(), why.c_str());
    // The same standard error line is printed as for a figure that missed its goal, with "not
    // measured" in place of the value.
    std::fprintf(stderr, "short of its goal: %s not measured (%s)\n", figure.c_str(), why.c_str());
    short_ = true;
    record(figure, "not measured", why, "SHORT");
}

} // namespace mirel::bench

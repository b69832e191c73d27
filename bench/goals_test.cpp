// The C++ and the Python goal printers (goals.h, goals.py) print a figure
// alike: its line on standard output, the line that names a shortfall on
// standard error, and the line of the results file that bench/run.sh shows
// as one table. Each case runs through both and the two must match.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "bench/goals.h"
#include "tests/support/child_harness.h"

namespace mirel::bench {
namespace {

using mirel::testing::ChildHarness;
using mirel::testing::TempDir;

// Each field maps to one argument of the C++ call and to one command-line argument of goals.py.
struct Case {
    const char* figure;
    double value;
    double goal;
    const char* unit;
    bool atMost;
};

// A status of -1 marks a Printed that was never filled in. Both printers set it to 0 or 1.
struct Printed {
    std::string out;
    std::string err;
    std::string results;
    int status = -1;
};

// A file that was never created reads as an empty string, so a figure with no results line
// compares as empty on both sides.
std::string contentsOf(const std::filesystem::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every digit of the double, so that Python reads back the same number.
std::string exactly(double value)
{
    char text[64];
    // Seventeen significant digits are enough to round-trip any double. goals.py parses the same
    // value that C++ formats.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

Printed printedInCpp(const Case& c, const std::filesystem::path& results)
{
    ::setenv("MIREL_BENCH_RESULTS", results.c_str(), 1);
    Goals goals;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    if (c.atMost)
        goals.atMost(c.figure, c.value, c.goal, c.unit);
    else
        goals.atLeast(c.figure, c.value, c.goal, c.unit);
    Printed printed;
    printed.err = ::testing::internal::GetCapturedStderr();
    printed.out = ::testing::internal::GetCapturedStdout();
    ::unsetenv("MIREL_BENCH_RESULTS");
    printed.results = contentsOf(results);
    printed.status = goals.status();
    return printed;
}

Printed printedInPython(const Case& c, const std::filesystem::path& results)
{
    // Arguments are passed as a list rather than through a shell, so figures with spaces arrive as
    // one argument.
    ChildHarness python({.executable = "/usr/bin/python3",
        .arguments = {(mirel::testing::sourceDirectory() / "bench" / "goals.py").string(),
            c.atMost ? "at-most" : "at-least", c.figure, exactly(c.value), exactly(c.goal), c.unit},
        .environment = {{"MIREL_BENCH_RESULTS", results.string()}},
        .captureStandardError = true});
    EXPECT_TRUE(python.started()) << python.startError();
    Printed printed;
    // Standard output is read line by line until it closes, with each newline restored.
    while (auto line = python.readLine())
        printed.out += *line + "\n";
    auto exit = python.waitExit();
    EXPECT_TRUE(exit.has_value()) << "goals.py did not end";
    printed.err = python.standardError();
    printed.results = contentsOf(results);
    // Any exit other than a clean 0, including a child that never ended, maps to 1, matching
    // status().
    printed.status = exit && exit->exitedWith(0) ? 0 : 1;
    return printed;
}

TEST(GoalPrinters, PrintEveryFigureAlike)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    // The cases cover a value equal to its goal, an empty unit, values at or above a thousand on
    // both sides of zero, an exponent form, zero, NaN (short under either rule), and infinity
    // (held under at-least).
    const Case cases[] = {
        {"a time that held", 12.345, 50, "ms", true},
        {"a time that fell short", 51.26, 50, "ms", true},
        {"a time on its goal", 50, 50, "ms", true},
        {"no unit", 0.5, 1, "", true},
        {"a rate that held", 2.25, 1, "x", false},
        {"a rate that fell short", 0.875, 1, "x", false},
        {"rounds up to a thousand", 999.96, 1000, "MiB/s", false},
        {"a thousand and more", 123456.7, 1000, "KiB", true},
        {"a thousand and more below zero", -1500.4, 0, "ms", true},
        {"very small", 0.0000123, 0.001, "s", true},
        {"zero", 0, 0, "%", true},
        {"no figure", nan, 1, "ms", true},
        {"no end", infinity, 1, "x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.figure);
        // Each case gets a fresh folder, so each results file holds only that case's line.
        TempDir dir;
        const Printed cpp = printedInCpp(c, dir / "cpp.tsv");
        const Printed python = printedInPython(c, dir / "python.tsv");
        EXPECT_EQ(cpp.out, python.out);
        EXPECT_EQ(cpp.err, python.err);
        EXPECT_EQ(cpp.results, python.results);
        EXPECT_EQ(cpp.status, python.status);
        // This guards against both printers printing nothing and still comparing equal.
        EXPECT_NE(cpp.out, "");
    }
}

} // namespace
} // namespace mirel::bench

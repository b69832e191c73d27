/*
 * Runs a table of command lines through parseCaptureArguments. Each result becomes "<display>
 * <path>" or the refusal text, and the test checks that it starts with the expected text, because
 * refusals carry the usage line after their reason.
 */
#include <gtest/gtest.h>

#include "native/screencapture/CaptureArguments.h"

namespace mirel::screencapture {
namespace {

TEST(CaptureArguments, ReadsTheDesktopsCommandLine)
{
    struct Case {
        std::vector<std::string> arguments;
        // A bare path shows the default display 1, and "--" lets a path that starts with a dash
        // through.
        std::string expected; // "<display> <path>" or the start of the refusal
    } cases[] = {
        {{"-x", "-t", "png", "-D", "2", "/tmp/a.png"}, "2 /tmp/a.png"},
        {{"-x", "-t", "png", "-D", "16", "/tmp/a.png"}, "16 /tmp/a.png"},
        {{"/tmp/a.png"}, "1 /tmp/a.png"},
        {{"-D", "3", "--", "-odd.png"}, "3 -odd.png"},
        {{"-x", "-t", "png", "-D", "0", "a.png"}, "Invalid display 0"},
        {{"-D", "-1", "a.png"}, "Invalid display -1"},
        {{"-D", "2x", "a.png"}, "Invalid display 2x"},
        {{"-D", "99999999999999999999", "a.png"}, "Invalid display 99999999999999999999"},
        {{"-D"}, "Missing value after -D"},
        {{"-t", "jpg", "a.jpg"}, "Unsupported image type jpg"},
        {{"-c", "a.png"}, "Unknown option -c"},
        {{"-x"}, "Missing output file"},
        {{"a.png", "b.png"}, "Only one output file is supported"},
        {{""}, "Missing output file"},
    };
    for (const auto& c : cases) {
        auto parsed = parseCaptureArguments(c.arguments);
        std::string outcome
            = parsed ? std::to_string(parsed->display) + " " + parsed->outputPath : parsed.error();
        // Comparing only the start lets a refusal match on its reason alone; on a mismatch, the
        // whole outcome is printed.
        EXPECT_TRUE(outcome.starts_with(c.expected)) << outcome;
    }
}

} // namespace
} // namespace mirel::screencapture

#pragma once
// What a program a test ran printed and how it ended: its standard output
// read to its end, its exit status (-1 when a signal ended it or it did not
// end in time) and its standard error (with captureStandardError).

#include <chrono>
#include <string>

#include "tests/support/child_harness.h"

namespace mirel::testing {

struct Ran {
    int status = -1;
    std::string output;
    std::string errors;
};

// Waits up to `limit` for each line and for the end.
inline Ran finish(ChildHarness& child, std::chrono::milliseconds limit = std::chrono::minutes(2))
{
    Ran ran;
    while (auto line = child.readLine(limit))
        ran.output += *line + "\n";
    auto status = child.waitExit(limit);
    ran.status = status && !status->signaled ? status->code : -1;
    ran.errors = child.standardError();
    return ran;
}

} // namespace mirel::testing

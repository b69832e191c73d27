#pragma once
// What the scripted fakes share: the log they append to, the count of their
// starts, and the directives of their script that apply to this start.
//
// A script is one directive a line; a line prefixed "@N " applies only to the
// N-th start of the fake (counted in the file "<script>.count").

#include <string>
#include <vector>

namespace mirel::fakes {

// Appends "<pid> <line>" to the file named by the environment variable
// `logVariable`, when it is set.
void appendToLog(const char* logVariable, const std::string& line);

// This start's number, 1 for the first, counted under a file lock.
int startNumber(const std::string& script);

// The directives of the script named by `scriptVariable` for this start.
std::vector<std::string> loadScript(const char* scriptVariable);

std::string fromHex(const std::string& hex);

// Ends the process at once when its parent changes, as the real programs do,
// so that a test that dies never leaves a fake behind.
void endWhenParentGoes();

} // namespace mirel::fakes

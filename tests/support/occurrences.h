#pragma once
// How often a text holds a part: tests that read a program's standard error
// count the lines it wrote once, and the ones it must not write at all.

#include <cstddef>
#include <string>

namespace mirel::testing {

// Counted without overlaps.
inline std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

} // namespace mirel::testing

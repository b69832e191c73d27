/*
 * Checks jsonDepthWithin against a table of texts and limits, including brackets inside strings,
 * an escaped quote before them, and the edge where 128 nested arrays pass a limit of 128 while 129
 * fail.
 */
#include <string>

#include <gtest/gtest.h>

#include "common/json/json_depth.h"

namespace mirel {
namespace {

TEST(JsonDepth, CountsNestingOutsideStrings)
{
    struct Case {
        std::string text;
        std::size_t max;
        bool within;
    } cases[] = {
        {"1", 0, true},
        {"{}", 1, true},
        {"{}", 0, false},
        {"[[1],[2]]", 2, true},
        {"[[[1]]]", 2, false},
        {R"({"a":"[[[[[["})", 1, true},
        {R"({"a":"\"[[[["})", 1, true},
        {std::string(128, '[') + std::string(128, ']'), 128, true},
        {std::string(129, '[') + std::string(129, ']'), 128, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jsonDepthWithin(c.text, c.max), c.within) << c.text;
}

} // namespace
} // namespace mirel

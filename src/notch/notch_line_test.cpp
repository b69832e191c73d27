// The channel's decoding of one line, in an executable that links the
// channel library alone.

#include <string>

#include <gtest/gtest.h>

#include "src/notch/reader.h"

namespace mirel_desktop_lib::notch {
namespace {

TEST(NotchLine, Decoding)
{
    using K = DecodedLine::Kind;
    struct Case {
        std::string line;
        K kind;
    } cases[] = {
        {R"({"type":"prompt"})", K::Message},
        {"  [1,2]  ", K::Message},
        {"7", K::Message},
        {"", K::Skip},
        {"not json", K::Skip},
        {R"({"a":1} {"b":2})", K::Skip},
        {R"({"a":1}x)", K::Skip},
        {std::string(128, '[') + std::string(128, ']'), K::Message},
        {std::string(129, '[') + std::string(129, ']'), K::Skip},
        {"{\"type\":\"\xff\"}", K::Stop},
        {"\xc3(", K::Stop},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode_notch_line(c.line).kind, c.kind) << c.line;
}

} // namespace
} // namespace mirel_desktop_lib::notch

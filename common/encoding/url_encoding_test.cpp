/*
 * Checks the form and path-segment encoders on one case per byte class, and that pairs join in the
 * given order.
 */
#include <gtest/gtest.h>

#include "common/encoding/url_encoding.h"

namespace mirel {
namespace {

TEST(FormEncode, EncodesEveryByteClass)
{
    // Cases holding a zero byte are built with an explicit length, since a plain literal would end
    // at it.
    const std::pair<std::string, const char*> cases[] = {
        {"", ""},
        {"azAZ09", "azAZ09"},
        {"*-._", "*-._"},
        {"a b", "a+b"},
        {"~", "%7E"},
        {"+", "%2B"},
        {"%", "%25"},
        {"&=", "%26%3D"},
        {"/?#", "%2F%3F%23"},
        {"consent select_account", "consent+select_account"},
        {"http://127.0.0.1:5000/cb", "http%3A%2F%2F127.0.0.1%3A5000%2Fcb"},
        {"é", "%C3%A9"},
        {std::string("\0\n\x7f\xff", 4), "%00%0A%7F%FF"},
    };
    for (const auto& [plain, encoded] : cases)
        EXPECT_EQ(formEncode(plain), encoded) << plain;
}

TEST(FormEncode, JoinsPairsInOrder)
{
    EXPECT_EQ(formEncodePairs({}), "");
    // An empty name and value still give "=", and "&" or "=" inside a pair are escaped so they
    // cannot split it.
    EXPECT_EQ(formEncodePairs({{"client_id", "id 1"}, {"grant_type", "refresh_token"}, {"", ""}, {"a&b", "c=d"}}),
        "client_id=id+1&grant_type=refresh_token&=&a%26b=c%3Dd");
}

TEST(PathSegment, EscapesOnlyTheSegmentSet)
{
    // Bytes at or above 0x7F, such as 0xC2 0x80, are each escaped like any other non-ASCII byte.
    const std::pair<std::string, const char*> cases[] = {
        {"abcXYZ019", "abcXYZ019"},
        {"...", "..."},
        // Kept: everything printable outside the set, including what a form
        // encoding would escape.
        {"!$&'()*+,-.:;=@[]^_|~", "!$&'()*+,-.:;=@[]^_|~"},
        {"a/b", "a%2Fb"},
        {"a b", "a%20b"},
        {"100%", "100%25"},
        {"\"#<>?\\`{}", "%22%23%3C%3E%3F%5C%60%7B%7D"},
        {std::string("\0\x1f\x7f", 3), "%00%1F%7F"},
        {"é", "%C3%A9"},
        {"\xc2\x80", "%C2%80"},
    };
    for (const auto& [plain, encoded] : cases)
        EXPECT_EQ(percentEncodePathSegment(plain), encoded) << plain;
}

} // namespace
} // namespace mirel

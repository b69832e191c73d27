#include <gtest/gtest.h>

#include "common/text/utf8.h"

namespace mirel {
namespace {

TEST(Utf8, Validity)
{
    EXPECT_TRUE(isValidUtf8("plain"));
    EXPECT_TRUE(isValidUtf8("caf\xC3\xA9 \xF0\x9F\x98\x80"));
    EXPECT_FALSE(isValidUtf8("\xC3"));
    EXPECT_FALSE(isValidUtf8("\xED\xA0\x80")); // a surrogate
    EXPECT_FALSE(isValidUtf8("\xC0\xAF")); // overlong
    EXPECT_EQ(replaceInvalidUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
}

TEST(Utf8, CountsCharactersAsTheUserSeesThem)
{
    EXPECT_EQ(countCharacters(""), 0u);
    EXPECT_EQ(countCharacters("abc"), 3u);
    EXPECT_EQ(countCharacters("e\xCC\x81"), 1u); // e + combining acute
    EXPECT_EQ(countCharacters("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"), 1u); // ZWJ sequence
    EXPECT_EQ(countCharacters("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"), 1u); // flag
}

TEST(Utf8, WhiteSpaceOnlyFollowsTheUnicodeProperty)
{
    EXPECT_TRUE(isWhiteSpaceOnly(""));
    EXPECT_TRUE(isWhiteSpaceOnly(" \t\n\r\v\f"));
    EXPECT_TRUE(isWhiteSpaceOnly("\u00a0\u1680\u2003\u2028\u2029\u202f\u205f\u3000\u0085"));
    EXPECT_FALSE(isWhiteSpaceOnly(" a "));
    EXPECT_FALSE(isWhiteSpaceOnly("\u200b")); // zero-width space: not White_Space
    EXPECT_FALSE(isWhiteSpaceOnly(" \xff "));
    EXPECT_FALSE(isWhiteSpaceOnly(" \xc2")); // a sequence cut short
}

} // namespace
} // namespace mirel

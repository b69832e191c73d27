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

TEST(Utf8, BlankMeansOnlyWhiteSpaceAndLineBreaks)
{
    for (const char* blank : {"", " ", " \t\r\n", "\xC2\xA0", "\xE2\x80\xA8 \xE3\x80\x80"})
        EXPECT_TRUE(isBlank(blank)) << blank;
    for (const char* text : {"a", "  x  ", "\xFF", "\xE2\x80\x8B"}) // U+200B is not White_Space
        EXPECT_FALSE(isBlank(text)) << text;
}

} // namespace
} // namespace mirel

#include <gtest/gtest.h>

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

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

// Characters as ICU's own character break iterator counts them.
std::size_t icuCharacters(std::string_view text)
{
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    breaks->setText(unicode);
    std::size_t count = 0;
    while (breaks->next() != icu::BreakIterator::DONE)
        ++count;
    return count;
}

TEST(Utf8, CountsCharactersAsIcuDoesWithAndWithoutLoadingIt)
{
    // ASCII is counted without ICU; the rest through it.
    for (const char* text : {"", "a\r\nb", "\r\r\n\n", "\n\r", "tab\there\x01\x7f", "\r\n\r\n",
             "caf\xC3\xA9\r\n", "a\xFF\xFE" "b", "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7", "\xEA\xB0\x81\xE1\x86\xA8"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(countCharacters(text), icuCharacters(text));
    }
}

TEST(Utf8, WhiteSpaceIsExactlyTheUnicodeProperty)
{
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        std::string encoded;
        icu::UnicodeString(c).toUTF8String(encoded);
        ASSERT_EQ(isBlank(encoded), static_cast<bool>(u_isUWhiteSpace(c))) << std::hex << c;
    }
}

TEST(Utf8, BlankMeansOnlyWhiteSpaceAndLineBreaks)
{
    for (const char* blank : {"", " ", " \t\r\n", "\xC2\xA0", "\xE2\x80\xA8 \xE3\x80\x80"})
        EXPECT_TRUE(isBlank(blank)) << blank;
    for (const char* text : {"a", "  x  ", "\xFF", "\xE2\x80\x8B"}) // U+200B is not White_Space
        EXPECT_FALSE(isBlank(text)) << text;
}

TEST(Utf8, CountsAndCutsScalarValues)
{
    EXPECT_EQ(countScalarValues(""), 0u);
    EXPECT_EQ(countScalarValues("e\xCC\x81"), 2u); // e + combining acute
    EXPECT_EQ(countScalarValues("\xF0\x9F\x98\x80\xC3\xA9"), 2u);
    EXPECT_EQ(countScalarValues("a\xFF\xFE"), 3u); // invalid bytes count one each
    EXPECT_EQ(firstScalarValues("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
    EXPECT_EQ(firstScalarValues("ab", 5), "ab");
    EXPECT_EQ(firstScalarValues("ab", 0), "");
    EXPECT_EQ(firstScalarValues("\xF0\x9F\x98\x80x", 1), "\xF0\x9F\x98\x80");
}

TEST(Utf8, LowerCasesWithTheFullMapping)
{
    EXPECT_EQ(toLowerCaseFull("What is ON MY SCREEN?"), "what is on my screen?");
    EXPECT_EQ(toLowerCaseFull("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(toLowerCaseFull("\xC4\xB0"), "i\xCC\x87"); // dotted capital I becomes two characters
    EXPECT_EQ(toLowerCaseFull("A\xFF"), "a\xEF\xBF\xBD");
}

TEST(Utf8, TrimsUnicodeWhiteSpace)
{
    EXPECT_EQ(trimUnicodeWhiteSpace(" \t\r\n a b \r"), "a b");
    // No-break space, ideographic space and line separator are white space;
    // a zero-width space is not.
    EXPECT_EQ(trimUnicodeWhiteSpace("\xC2\xA0x\xE3\x80\x80\xE2\x80\xA8"), "x");
    EXPECT_EQ(trimUnicodeWhiteSpace("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");
    EXPECT_EQ(trimUnicodeWhiteSpace("x\xFF "), "x\xFF");
    EXPECT_EQ(trimUnicodeWhiteSpace("\xA0"), "\xA0"); // a lone continuation byte is not a space
    EXPECT_TRUE(isBlank(""));
    EXPECT_TRUE(isBlank(" \n\xC2\xA0"));
    EXPECT_FALSE(isBlank(" . "));
}

// The classes that \d and a line trim name, checked against ICU over every
// code point (\s is White_Space, checked above through isBlank).
TEST(Utf8, CharacterClassesMatchIcuEverywhere)
{
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        bool horizontal = c == '\t' || u_charType(c) == U_SPACE_SEPARATOR;
        ASSERT_EQ(isHorizontalWhiteSpace(c), horizontal) << std::hex << c;
        ASSERT_EQ(isDecimalDigit(c), u_charType(c) == U_DECIMAL_DIGIT_NUMBER) << std::hex << c;
    }
    EXPECT_FALSE(isDecimalDigit(-1));
    EXPECT_FALSE(isHorizontalWhiteSpace(-1));
}

TEST(Utf8, TrimsHorizontalWhiteSpaceOnly)
{
    EXPECT_EQ(trimHorizontalWhiteSpace(" \t\xC2\xA0 a b \xE2\x80\xAF\xE3\x80\x80"), "a b");
    EXPECT_EQ(trimHorizontalWhiteSpace("\r a \n"), "\r a \n"); // line breaks stay
    EXPECT_EQ(trimHorizontalWhiteSpace("\xE2\x80\xA8x"), "\xE2\x80\xA8x");
    EXPECT_EQ(trimHorizontalWhiteSpace("x\xFF "), "x\xFF");
    EXPECT_EQ(trimHorizontalWhiteSpace("\xC2\xA0\xC2\xA0"), "");
}

TEST(Utf8, BlankFollowsTheUnicodeWhiteSpaceProperty)
{
    EXPECT_TRUE(isBlank(""));
    EXPECT_TRUE(isBlank(" \t\n\r\v\f"));
    EXPECT_TRUE(isBlank("\u00a0\u1680\u2003\u2028\u2029\u202f\u205f\u3000\u0085"));
    EXPECT_FALSE(isBlank(" a "));
    EXPECT_FALSE(isBlank("\u200b")); // zero-width space: not White_Space
    EXPECT_FALSE(isBlank(" \xff "));
    EXPECT_FALSE(isBlank(" \xc2")); // a sequence cut short
}

TEST(Utf8, SplitsAndFindsWhiteSpaceByTheUnicodeProperty)
{
    using Pieces = std::vector<std::string_view>;
    EXPECT_EQ(splitAtWhiteSpace(""), Pieces{});
    EXPECT_EQ(splitAtWhiteSpace(" \t\n"), Pieces{});
    EXPECT_EQ(splitAtWhiteSpace("openid  email\tx"), (Pieces{"openid", "email", "x"}));
    // No-break space and the ideographic space split; a zero-width space
    // (not White_Space) does not.
    EXPECT_EQ(splitAtWhiteSpace("a\u00a0b\u3000c\u200bd"), (Pieces{"a", "b", "c\u200bd"}));
    EXPECT_TRUE(containsWhiteSpace("id\u2028"));
    EXPECT_TRUE(containsWhiteSpace(" id"));
    EXPECT_FALSE(containsWhiteSpace("id\u200b"));
    EXPECT_FALSE(containsWhiteSpace("\xff"));
}

} // namespace
} // namespace mirel

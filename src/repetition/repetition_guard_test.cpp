/*
 * Tests is_repetitive against a table of cases. The cases sit on either side of each limit: 48
 * against 47 characters, four copies against three, four-line blocks against five-line blocks, and
 * characters against bytes. Other cases cover blank lines between copies, trimming, and blocks
 * late in a reply. A separate test checks the sentence that check_reply_repetition returns.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/repetition/repetition_guard.h"

namespace mirel_desktop_lib::repetition {
namespace {

// Concatenates `count` copies of `text`; a count of zero gives an empty string.
std::string times(const std::string& text, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

// One line exactly at kMinBlockCharacters and one just below it.
const std::string k48(48, 'x');
const std::string k47(47, 'x');
// 16 two-byte characters: 32 bytes but only 16 characters.
const std::string kAccents = times("\xC3\xA9", 16);

struct Case {
    std::string what;
    std::string reply;
    bool repetitive;
};

TEST(RepetitionGuard, FindsBlocksRepeatedFourTimes)
{
    // At 20 and 28 characters, neither line reaches 48 alone, so the two-line block counts only
    // because its lines add up to 48.
    const std::string a(20, 'a');
    const std::string b(28, 'b');
    // In the multi-byte cases, each line holds 16 + 16 two-byte characters plus 15 or 16
    // single-byte ones. That is 47 or 48 characters, even though the line has 79 or 80 bytes.
    const std::vector<Case> cases{
        {"one line of 48 characters four times", "Intro\n" + times(k48 + "\n", 4), true},
        {"one line of 47 characters four times", "Intro\n" + times(k47 + "\n", 4), false},
        {"three times is not enough", times(k48 + "\n", 3), false},
        {"A B A B A B A B with 48 characters together", times(a + "\n" + b + "\n", 4), true},
        {"A B repeated with 47 characters together", times(a + "\n" + std::string(27, 'b') + "\n", 4), false},
        {"blank lines between the copies", times(k48 + "\n\n \n\t\n", 4), true},
        {"leading and trailing white space trimmed", " " + k48 + "\r\n" + k48 + "\t\n\xC2\xA0" + k48 + "\n" + k48,
            true},
        {"copies must follow each other", k48 + "\n" + k48 + "\nbreak\n" + k48 + "\n" + k48, false},
        {"exact text equality", times(k48 + "\n", 3) + std::string(47, 'x') + "y", false},
        {"characters, not bytes", times(kAccents + kAccents + std::string(15, 'z') + "\n", 4), false},
        {"characters of several bytes reach 48", times(kAccents + kAccents + std::string(16, 'z') + "\n", 4), true},
        {"three-line block", times(a + "\n" + "c\n" + b + "\n", 4), true},
        {"four-line block of short lines", times("aaaaaaaaaaaa\nbbbbbbbbbbbb\ncccccccccccc\ndddddddddddd\n", 4), true},
        {"five-line block is not looked for",
            times("aaaaaaaaaaaa\nbbbbbbbbbbbb\ncccccccccccc\ndddddddddddd\neeeeeeeeeeee\n", 4), false},
        {"a block late in the reply", "one\ntwo\nthree\n" + times(k48 + "\n", 4) + "end", true},
        {"empty reply", "", false},
        {"ordinary answer", "The result is 40000.\n\nLet me know if you need more.", false},
        {"short list items repeat harmlessly", times("- yes\n", 12), false},
    };
    // The case name is printed with any failure, so the failing row is easy to find.
    for (const auto& c : cases)
        EXPECT_EQ(is_repetitive(c.reply), c.repetitive) << c.what;
}

TEST(RepetitionGuard, GivesItsSentence)
{
    EXPECT_TRUE(check_reply_repetition("fine"));
    // Four copies of the 48-character line is the smallest reply that is refused.
    EXPECT_EQ(check_reply_repetition(times(k48 + "\n", 4)).error(),
        "Mirel got stuck repeating its answer. Please try your question again.");
}

} // namespace
} // namespace mirel_desktop_lib::repetition

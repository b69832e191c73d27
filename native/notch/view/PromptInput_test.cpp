/*
 * Tests the prompt rules: line breaks flattened to spaces, insertions cut so the field never
 * passes 250 grapheme clusters, and the editor's one-line height floor.
 */
#include <gtest/gtest.h>

#include "native/notch/view/PromptInput.h"

namespace mirel::notch {
namespace {

QString repeated(const QString& piece, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

TEST(PromptInput, SingleLineFlattensEveryLineBreak)
{
    EXPECT_EQ(singleLine(QStringLiteral("a\r\nb\nc")), QStringLiteral("a b c"));
    // The hex escape is split from "f" because a hex escape goes on over every hex digit and would
    // swallow the f.
    EXPECT_EQ(singleLine(QString::fromUtf8("a\rb\u0085c\u2028d\u2029e\x0b" "f\x0cg")), QStringLiteral("a b c d e f g"));
    EXPECT_EQ(singleLine(QStringLiteral("  two  spaces \t")), QStringLiteral("  two  spaces \t"));
    // The lone LF gives one space and the CR LF after it one more, so two.
    EXPECT_EQ(singleLine(QStringLiteral("\n\r\n")), QStringLiteral("  "));
}

TEST(PromptInput, InsertionKeepsTheFieldUnder250Characters)
{
    const QString family = QString::fromUtf8("👨‍👩‍👧‍👦"); // one character of seven scalars
    const QString full = repeated(QStringLiteral("x"), 250);
    const QString over = repeated(QStringLiteral("y"), 260);
    struct Case {
        const char* name;
        QString current;
        int from, to;
        QString inserted;
        std::optional<QString> result;
    };
    // Worked cases: in the 260 draft, replacing 20 leaves 240 and room 10, so twelve letters keep
    // ten. With 249 families and nothing selected the room is 1, so only the first family is kept.
    const std::vector<Case> cases = {
        {"plain typing", "ab", 2, 2, "c", QString("c")},
        {"paste of three lines", "", 0, 0, "a\r\nb\nc", QString("a b c")},
        {"full field takes nothing", full, 250, 250, "z", std::nullopt},
        {"full field, empty insertion over a selection", full, 0, 10, "", QString()},
        {"selection of n makes room for n", full, 0, 3, "abcdef", QString("abc")},
        {"paste cut to the room left", repeated("x", 247), 247, 247, "12345", QString("123")},
        {"emoji sequence counts one", repeated("x", 249), 249, 249, family + family, family},
        {"emoji sequences fill the field", repeated(family, 249), 0, 0, family + "x", family},
        {"overlong draft: no typing at the end", over, 260, 260, "z", std::nullopt},
        {"overlong draft: selection replaced by what fits", over, 0, 20, "abcdefghijkl", QString("abcdefghij")},
        {"range outside the text", "ab", 1, 5, "c", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(promptInsertion(c.current, c.from, c.to, c.inserted), c.result);
    }
}

TEST(PromptInput, ThreeHundredTypedCharactersKeep250)
{
    QString field;
    // Past 250 each insertion returns none and the field is left as it is, so the count stops
    // there.
    for (int i = 0; i < 300; ++i) {
        if (auto kept = promptInsertion(field, int(field.size()), int(field.size()), QStringLiteral("k")))
            field.insert(field.size(), *kept);
    }
    EXPECT_EQ(countGraphemes(field), 250);
}

TEST(PromptInput, EditorHeightIsAtLeastOneLine)
{
    EXPECT_EQ(promptEditorHeight(0), 22);
    EXPECT_EQ(promptEditorHeight(17.2), 22);
    // 36.1 rounds up to 37 plus 2, while 0 and 17.2 fall below the 22 floor.
    EXPECT_EQ(promptEditorHeight(36.1), 39);
}

} // namespace
} // namespace mirel::notch

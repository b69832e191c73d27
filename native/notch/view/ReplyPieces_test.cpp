// Long blocks cut into pieces: no piece is longer than the bound, the
// pieces put together give the block back, and the cuts fall after white
// space or between characters as the user sees them.

#include <gtest/gtest.h>

#include "common/text/utf8.h"
#include "native/notch/testing/HugeReplies.h"
#include "native/notch/view/ReplyPieces.h"

namespace mirel::notch {
namespace {

// Concatenates the spans' texts, so pieces can be compared with the whole block by what a reader
// sees.
std::string shownText(const std::vector<InlineSpan>& spans)
{
    std::string text;
    for (const InlineSpan& span : spans)
        text += span.text;
    return text;
}

// The pieces of a reply of one block, checked against that block.
std::vector<ReplyPiece> piecesOfOne(const std::string& source, MarkdownBlock& block)
{
    // Expects exactly one block and hands it back through `block`, so the caller can check the
    // pieces against its text.
    auto blocks = MarkdownBlock::parse(source);
    EXPECT_EQ(blocks.size(), 1u);
    if (blocks.size() != 1)
        return {};
    block = blocks.front();
    auto pieces = cutIntoPieces(blocks);
    EXPECT_FALSE(pieces.empty());
    if (pieces.empty())
        return {};
    // Only the ends may be marked: the first piece alone is first and the last alone is last. The
    // loop skips both ends and does nothing for fewer than three pieces.
    EXPECT_TRUE(pieces.front().first);
    EXPECT_TRUE(pieces.back().last);
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i)
        EXPECT_FALSE(pieces[i].first || pieces[i].last) << "piece " << i;
    return pieces;
}

TEST(ReplyPieces, AParagraphIsCutIntoRunsThatGiveItBack)
{
    struct Case {
        const char* name;
        std::string text;
        bool cutsAfterSpace;
    };
    std::string accents, flags;
    // Each repeat is one character of five bytes with no white space, so every cut has to fall
    // between characters.
    while (accents.size() < 20'000)
        accents += "e\xCC\x81\xCC\x82"; // e with two combining marks
    while (flags.size() < 20'000)
        flags += "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9"; // a flag, a couple
    const Case cases[] = {
        {"a word of 100 KB", testing::hugeWord(100 * 1024), false},
        {"3,000 links", testing::paragraphOfLinks(3000), true},
        {"combining marks without spaces", accents, false},
        {"flags and joined emoji", flags, false},
        {"bold across the cuts", "**" + std::string(30'000, 'w') + " " + testing::hugeWord(9000) + "**", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A placeholder that lets the block be passed by reference; piecesOfOne replaces it with
        // the parsed block.
        MarkdownBlock block{MarkdownBlock::Paragraph{}, {}};
        auto pieces = piecesOfOne(c.text, block);
        // At least two pieces are needed, or the checks below would test no cut.
        ASSERT_GT(pieces.size(), 1u);
        // The block's inline Markdown read whole is the reference the pieces must add up to.
        std::vector<InlineSpan> whole = parseInlineMarkdown(block.text);
        std::string joined;
        std::size_t at = 0;
        for (const ReplyPiece& piece : pieces) {
            std::string shown = shownText(piece.spans);
            EXPECT_LE(shown.size(), kPieceBytes);
            EXPECT_LE(piece.spans.size(), kPieceSpans);
            // Offsets are in the shown text and run without gap or overlap: each piece begins
            // where the last one ended and is as long as its spans.
            EXPECT_EQ(piece.begin, at);
            EXPECT_EQ(piece.end, at + shown.size());
            at = piece.end;
            // Only the links case must end its pieces on a space, since the others offer little or
            // no white space to cut after.
            if (!piece.last && c.cutsAfterSpace) {
                EXPECT_EQ(shown.back(), ' ');
            }
            // A cut between whole characters: each piece counts its own.
            joined += shown;
        }
        EXPECT_EQ(joined, shownText(whole));
        std::size_t characters = 0;
        for (const ReplyPiece& piece : pieces)
            characters += countCharacters(shownText(piece.spans));
        // A cut inside a character would count both halves, so the pieces' sum would exceed the
        // count of the joined text.
        EXPECT_EQ(characters, countCharacters(joined));
        // Every link keeps its destination, every emphasis its weight.
        std::size_t links = 0, strong = 0;
        for (const ReplyPiece& piece : pieces) {
            for (const InlineSpan& span : piece.spans) {
                // Counts the bytes of linked text and of strong text. Equal totals show that a
                // span split by a cut kept its link and weight on both sides.
                links += span.link.empty() ? 0 : span.text.size();
                strong += span.strong ? span.text.size() : 0;
            }
        }
        std::size_t wholeLinks = 0, wholeStrong = 0;
        for (const InlineSpan& span : whole) {
            wholeLinks += span.link.empty() ? 0 : span.text.size();
            wholeStrong += span.strong ? span.text.size() : 0;
        }
        EXPECT_EQ(links, wholeLinks);
        EXPECT_EQ(strong, wholeStrong);
    }
}

TEST(ReplyPieces, CodeIsCutBetweenLinesAndATableBetweenRows)
{
    struct Case {
        const char* name;
        std::string text;
        std::size_t mostLines;
    };
    const Case cases[] = {
        {"30,000 lines of code", testing::codeOfLines(30'000), kPieceLines},
        {"code with a line of 50 KB", "```\nfirst\n" + testing::hugeWord(50'000) + "\nlast\n```", kPieceLines},
        {"code of empty lines", "```\n" + std::string(5000, '\n') + "```", kPieceLines},
        {"10,000 rows", testing::tableOfRows(10'000), kPieceRows},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MarkdownBlock block{MarkdownBlock::Paragraph{}, {}};
        auto pieces = piecesOfOne(c.text, block);
        ASSERT_GT(pieces.size(), 1u);
        std::string joined;
        for (const ReplyPiece& piece : pieces) {
            // A piece is read back as a range of the parsed block's own text.
            std::string_view text = std::string_view(block.text).substr(piece.begin, piece.end - piece.begin);
            EXPECT_LE(text.size(), kPieceBytes);
            // A piece of n lines holds n - 1 breaks, so fewer breaks than the limit means at most
            // that many lines.
            EXPECT_LT(std::size_t(std::count(text.begin(), text.end(), '\n')), c.mostLines);
            // Between two pieces: the line break they were cut at, or
            // nothing inside a line too long for one piece.
            if (!piece.first)
                joined += piece.begin > 0 && block.text[piece.begin - 1] == '\n' ? "\n" : "";
            joined += text;
        }
        // Joined back with the breaks found at the cuts, the pieces must equal the block byte for
        // byte.
        EXPECT_EQ(joined, block.text);
    }
}

TEST(ReplyPieces, BlocksOfOrdinarySizeAreOnePieceEach)
{
    // Short heading, emphasis, code and table text, none of which should be cut.
    auto blocks = MarkdownBlock::parse("# Title\nSome *text*.\n```\ncode\n```\n| a | b |\n|---|---|\n| 1 | 2 |\n");
    auto pieces = cutIntoPieces(blocks);
    // Uncut blocks give exactly one piece each, in block order.
    ASSERT_EQ(pieces.size(), blocks.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_EQ(pieces[i].block, i);
        EXPECT_FALSE(pieces[i].cut());
        // An uncut piece carries no spans of its own and covers its block's whole text.
        EXPECT_TRUE(pieces[i].spans.empty());
        EXPECT_EQ(pieces[i].end - pieces[i].begin, blocks[i].text.size());
    }
}

} // namespace
} // namespace mirel::notch

// Long blocks cut into segments: no segment is longer than the bound, the
// segments put together give the block back, and the cuts fall after white
// space or between characters as the user sees them.

#include <gtest/gtest.h>

#include "common/text/utf8.h"
#include "native/notch/testing/HugeReplies.h"
#include "native/notch/view/ReplySegments.h"

namespace mirel::notch {
namespace {

// For a cut paragraph, a segment's begin and end are offsets into exactly this concatenation of
// span texts.
std::string shownText(const std::vector<InlineSpan>& spans)
{
    std::string text;
    for (const InlineSpan& span : spans)
        text += span.text;
    return text;
}

// The segments of a reply of one block, checked against that block.
std::vector<ReplySegment> segmentsOfOne(const std::string& source, MarkdownBlock& block)
{
    // The test needs exactly one block; `block` returns it so the caller can compare the segments
    // with its text.
    auto blocks = MarkdownBlock::parse(source);
    EXPECT_EQ(blocks.size(), 1u);
    if (blocks.size() != 1)
        return {};
    block = blocks.front();
    auto segments = cutIntoSegments(blocks);
    EXPECT_FALSE(segments.empty());
    if (segments.empty())
        return {};
    // addSegment marks only a block's opening segment as first, and cutIntoSegments sets last on
    // the block's final segment. So segments in the middle must carry neither flag.
    EXPECT_TRUE(segments.front().first);
    EXPECT_TRUE(segments.back().last);
    for (std::size_t i = 1; i + 1 < segments.size(); ++i)
        EXPECT_FALSE(segments[i].first || segments[i].last) << "segment " << i;
    return segments;
}

TEST(ReplySegments, AParagraphIsCutIntoRunsThatGiveItBack)
{
    struct Case {
        const char* name;
        std::string text;
        bool cutsAfterSpace;
    };
    std::string accents, flags;
    // There is no white space here, so segmentEnd's second-half search fails and it falls back to
    // startsCluster to find a cut between characters.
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
        // A placeholder to pass by reference; segmentsOfOne overwrites it.
        MarkdownBlock block{MarkdownBlock::Paragraph{}, {}};
        auto segments = segmentsOfOne(c.text, block);
        ASSERT_GT(segments.size(), 1u);
        std::vector<InlineSpan> whole = parseInlineMarkdown(block.text);
        std::string joined;
        std::size_t at = 0;
        for (const ReplySegment& segment : segments) {
            std::string shown = shownText(segment.spans);
            // cutText caps a segment at kSegmentBytes and also before the start of the 64th span
            // after the current one, so both bounds must hold.
            EXPECT_LE(shown.size(), kSegmentBytes);
            EXPECT_LE(segment.spans.size(), kSegmentSpans);
            // Segments run on without gap or overlap in the shown text.
            EXPECT_EQ(segment.begin, at);
            EXPECT_EQ(segment.end, at + shown.size());
            at = segment.end;
            if (!segment.last && c.cutsAfterSpace) {
                EXPECT_EQ(shown.back(), ' ');
            }
            // A cut between whole characters: each segment counts its own.
            joined += shown;
        }
        EXPECT_EQ(joined, shownText(whole));
        std::size_t characters = 0;
        for (const ReplySegment& segment : segments)
            characters += countCharacters(shownText(segment.spans));
        // A cut inside a cluster would make both halves count, raising the sum above the whole's
        // count.
        EXPECT_EQ(characters, countCharacters(joined));
        // Every link keeps its destination, every emphasis its weight.
        std::size_t links = 0, strong = 0;
        for (const ReplySegment& segment : segments) {
            for (const InlineSpan& span : segment.spans) {
                // Bytes of linked and of strong text. Equal totals mean no split span lost its
                // link or weight.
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

TEST(ReplySegments, CodeIsCutBetweenLinesAndATableBetweenRows)
{
    struct Case {
        const char* name;
        std::string text;
        std::size_t mostLines;
    };
    const Case cases[] = {
        {"30,000 lines of code", testing::codeOfLines(30'000), kSegmentLines},
        {"code with a line of 50 KB", "```\nfirst\n" + testing::hugeWord(50'000) + "\nlast\n```", kSegmentLines},
        {"code of empty lines", "```\n" + std::string(5000, '\n') + "```", kSegmentLines},
        {"10,000 rows", testing::tableOfRows(10'000), kSegmentRows},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MarkdownBlock block{MarkdownBlock::Paragraph{}, {}};
        auto segments = segmentsOfOne(c.text, block);
        ASSERT_GT(segments.size(), 1u);
        std::string joined;
        for (const ReplySegment& segment : segments) {
            // Code and table segments are ranges of the block's text with no line break at either
            // end.
            std::string_view text = std::string_view(block.text).substr(segment.begin, segment.end - segment.begin);
            EXPECT_LE(text.size(), kSegmentBytes);
            // cutCode closes a segment once it holds kSegmentLines lines, so it can hold at most
            // 199 breaks. cutTable does the same with kSegmentRows.
            EXPECT_LT(std::size_t(std::count(text.begin(), text.end(), '\n')), c.mostLines);
            // Between two segments: the line break they were cut at, or
            // nothing inside a line too long for one segment.
            if (!segment.first)
                joined += segment.begin > 0 && block.text[segment.begin - 1] == '\n' ? "\n" : "";
            joined += text;
        }
        EXPECT_EQ(joined, block.text);
    }
}

TEST(ReplySegments, BlocksOfOrdinarySizeAreOneSegmentEach)
{
    auto blocks = MarkdownBlock::parse("# Title\nSome *text*.\n```\ncode\n```\n| a | b |\n|---|---|\n| 1 | 2 |\n");
    auto segments = cutIntoSegments(blocks);
    ASSERT_EQ(segments.size(), blocks.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        EXPECT_EQ(segments[i].block, i);
        // cut() is false only when a segment is both first and last.
        EXPECT_FALSE(segments[i].cut());
        EXPECT_TRUE(segments[i].spans.empty());
        // An uncut segment spans its block's whole text.
        EXPECT_EQ(segments[i].end - segments[i].begin, blocks[i].text.size());
    }
}

} // namespace
} // namespace mirel::notch

#pragma once
// A reply's blocks cut into segments of bounded size, each shown by a view of
// its own: one block may be as long as the whole reply (a word without
// spaces, a paragraph of thousands of links, a table of thousands of rows),
// and a view lays its text out whole, at a cost that grows faster than the
// text. Cut, no layout sees more than a few kilobytes, and the column makes
// views only for the segments near what shows.
//
// A paragraph (or heading, list item, quote) is cut into runs of bounded
// length and number of spans, after white space, or between two characters
// as the user sees them where it has none; its inline Markdown is read once
// for the whole block, so emphasis and links run across the cuts. A code block is cut between lines (a line
// too long alone between characters), a table between rows (the header
// stays in the first segment). A block of ordinary size is one segment.

#include <cstddef>
#include <string_view>
#include <vector>

#include "native/notch/view/MarkdownBlock.h"
#include "native/notch/view/MarkdownInline.h"

namespace mirel::notch {

// At most this much text in one segment: Qt formats text of many spans (a
// paragraph of links) at a cost that grows faster than its length, about
// a millisecond for 2 KB, eight for 4 KB.
inline constexpr std::size_t kSegmentBytes = 2048;
// At most this many spans (runs of one style or link) in one segment, since
// that cost grows with each change of format: 64 links are formatted in
// about a millisecond, 200 in fifteen.
inline constexpr std::size_t kSegmentSpans = 64;
// At most this many lines of code, or rows of a table, in one segment.
inline constexpr std::size_t kSegmentLines = 200;
inline constexpr std::size_t kSegmentRows = 25;

struct ReplySegment {
    std::size_t block = 0;
    // Code and tables: the segment's lines, as a range of the block's text
    // (no line break at either end). Cut paragraphs: the range of the
    // block's shown text (its spans' texts one after the other).
    std::size_t begin = 0;
    std::size_t end = 0;
    bool first = true; // the block's first segment
    bool last = true;
    // A cut paragraph's spans within the segment; empty for a whole block.
    std::vector<InlineSpan> spans;

    bool cut() const { return !(first && last); }
};

std::vector<ReplySegment> cutIntoSegments(const std::vector<MarkdownBlock>& blocks);

// The end of a segment of `text` that starts at `from` and holds at most
// `most` bytes: after the last white space in its second half, else at the
// last start of a character (a grapheme cluster) that leaves it that short.
// Always past `from`.
std::size_t segmentEnd(std::string_view text, std::size_t from, std::size_t most);

} // namespace mirel::notch

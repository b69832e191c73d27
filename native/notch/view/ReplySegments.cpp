#include "native/notch/view/ReplySegments.h"

#include <algorithm>

#include "common/text/utf8.h"

namespace mirel::notch {
namespace {

bool continuesCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Whether `at` starts a character as the user sees it, judged in a few
// dozen bytes around it: a cluster (an accent on its letter, a flag, a
// family of emoji) counts the same split there or not only if `at` is
// between two of them.
bool startsCluster(std::string_view text, std::size_t at)
{
    constexpr std::size_t kReach = 48;
    std::size_t from = at > kReach ? at - kReach : 0;
    while (from > 0 && continuesCharacter(text[from]))
        --from;
    std::size_t to = std::min(text.size(), at + kReach);
    while (to < text.size() && continuesCharacter(text[to]))
        ++to;
    std::string_view before = text.substr(from, at - from);
    std::string_view after = text.substr(at, to - at);
    return countCharacters(before) + countCharacters(after) == countCharacters(text.substr(from, to - from));
}

bool isCutSpace(char c) { return c == ' ' || c == '\t'; }

// The lines of `text` as ranges (no line breaks).
std::vector<std::pair<std::size_t, std::size_t>> lineRanges(std::string_view text)
{
    std::vector<std::pair<std::size_t, std::size_t>> lines;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('\n', start);
        lines.emplace_back(start, end == std::string_view::npos ? text.size() : end);
        if (end == std::string_view::npos)
            return lines;
        start = end + 1;
    }
}

void addSegment(std::vector<ReplySegment>& segments, std::size_t block, std::size_t begin, std::size_t end, bool first)
{
    ReplySegment segment;
    segment.block = block;
    segment.begin = begin;
    segment.end = end;
    segment.first = first;
    segment.last = false;
    segments.push_back(std::move(segment));
}

// Code: between lines, at most so many lines and bytes a segment; a line too
// long alone goes in segments of its own.
void cutCode(std::vector<ReplySegment>& segments, std::size_t block, std::string_view text)
{
    bool first = true;
    std::size_t begin = 0, lines = 0;
    std::size_t open = std::string_view::npos; // where the segment being filled starts
    for (auto [start, end] : lineRanges(text)) {
        if (open != std::string_view::npos && (end - open > kSegmentBytes || lines == kSegmentLines)) {
            addSegment(segments, block, open, begin, first);
            first = false;
            open = std::string_view::npos;
        }
        while (end - start > kSegmentBytes) {
            std::size_t cut = segmentEnd(text.substr(0, end), start, kSegmentBytes);
            addSegment(segments, block, start, cut, first);
            first = false;
            start = cut;
        }
        if (open == std::string_view::npos) {
            open = start;
            lines = 0;
        }
        begin = end; // the end of the last line taken
        ++lines;
    }
    addSegment(segments, block, open, begin, first);
}

// Tables: between rows; the header row opens the first segment.
void cutTable(std::vector<ReplySegment>& segments, std::size_t block, std::string_view text)
{
    bool first = true;
    std::size_t open = 0, rows = 0, lastEnd = 0;
    for (auto [start, end] : lineRanges(text)) {
        if (rows > 0 && (end - open > kSegmentBytes || rows == kSegmentRows)) {
            addSegment(segments, block, open, lastEnd, first);
            first = false;
            open = start;
            rows = 0;
        }
        lastEnd = end;
        ++rows;
    }
    addSegment(segments, block, open, lastEnd, first);
}

// A paragraph: its spans, read once, cut into runs of shown text.
void cutText(std::vector<ReplySegment>& segments, std::size_t block, std::string_view source)
{
    std::vector<InlineSpan> spans = parseInlineMarkdown(source);
    std::string shown;
    std::vector<std::size_t> starts; // of each span in `shown`
    starts.reserve(spans.size());
    for (const InlineSpan& span : spans) {
        starts.push_back(shown.size());
        shown += span.text;
    }
    std::size_t span = 0, spanStart = 0; // the span that holds `begin`, and where it starts
    std::size_t begin = 0;
    bool first = true;
    while (begin < shown.size() || first) {
        // At most so many bytes, and so many spans.
        std::size_t most = kSegmentBytes;
        if (span + kSegmentSpans < starts.size())
            most = std::min(most, std::max<std::size_t>(starts[span + kSegmentSpans] - begin, 1));
        std::size_t end = shown.size() - begin > most ? segmentEnd(shown, begin, most) : shown.size();
        addSegment(segments, block, begin, end, first);
        first = false;
        ReplySegment& segment = segments.back();
        while (span < spans.size() && spanStart < end) {
            InlineSpan& whole = spans[span];
            std::size_t spanEnd = spanStart + whole.text.size();
            std::size_t from = std::max(begin, spanStart), to = std::min(end, spanEnd);
            if (to > from && from == spanStart && to == spanEnd) {
                // Most spans lie in one segment: moved, not copied.
                segment.spans.push_back(std::move(whole));
            } else if (to > from) {
                InlineSpan part = whole;
                part.text = whole.text.substr(from - spanStart, to - from);
                segment.spans.push_back(std::move(part));
            }
            if (spanEnd > end)
                break;
            spanStart = spanEnd;
            ++span;
        }
        begin = end;
    }
}

bool isText(const MarkdownBlock& block)
{
    return !std::holds_alternative<MarkdownBlock::Code>(block.kind)
        && !std::holds_alternative<MarkdownBlock::Table>(block.kind)
        && !std::holds_alternative<MarkdownBlock::Rule>(block.kind);
}

} // namespace

std::size_t segmentEnd(std::string_view text, std::size_t from, std::size_t most)
{
    std::size_t limit = std::min(text.size(), from + most);
    if (limit == text.size())
        return limit;
    // Only the second half is searched: a run without white space costs
    // no search back to where it started.
    std::size_t half = from + most / 2;
    for (std::size_t at = limit; at > half; --at) {
        if (isCutSpace(text[at - 1]))
            return at;
    }
    // Back to the start of a code point, then of a cluster; a cluster
    // longer than the reach is cut between its code points.
    std::size_t at = limit;
    while (at > from + 1 && continuesCharacter(text[at]))
        --at;
    for (std::size_t candidate = at, tries = 0; candidate > from && tries < 32; ++tries) {
        if (startsCluster(text, candidate))
            return candidate;
        do
            --candidate;
        while (candidate > from && continuesCharacter(text[candidate]));
    }
    return at;
}

std::vector<ReplySegment> cutIntoSegments(const std::vector<MarkdownBlock>& blocks)
{
    std::vector<ReplySegment> segments;
    segments.reserve(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const MarkdownBlock& block = blocks[i];
        bool table = std::holds_alternative<MarkdownBlock::Table>(block.kind);
        auto breaks = std::size_t(std::count(block.text.begin(), block.text.end(), '\n'));
        bool small = block.text.size() <= kSegmentBytes && breaks < (table ? kSegmentRows : kSegmentLines);
        if (small) {
            addSegment(segments, i, 0, block.text.size(), true);
        } else if (std::holds_alternative<MarkdownBlock::Code>(block.kind)) {
            cutCode(segments, i, block.text);
        } else if (table) {
            cutTable(segments, i, block.text);
        } else if (isText(block)) {
            cutText(segments, i, block.text);
        } else {
            addSegment(segments, i, 0, block.text.size(), true);
        }
        segments.back().last = true;
    }
    return segments;
}

} // namespace mirel::notch

#include "native/notch/view/MarkdownInline.h"

#include <cctype>
#include <cstdint>

namespace mirel::notch {
namespace {

bool isPunctuation(char c)
{
    return std::string_view("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~").find(c) != std::string_view::npos;
}

// Spans nest (a link around emphasis around code); deeper nesting than
// any reply needs is shown literally, so a hostile reply cannot exhaust
// the stack of the GUI thread.
constexpr int kMaxNesting = 32;

// The emphasis delimiters, one bit each in the dead-end marks below.
int delimiterBit(char c, std::size_t run)
{
    int base = c == '*' ? 0 : c == '_' ? 3 : 6;
    return 1 << (base + int(run) - 1);
}

class Reader {
public:
    explicit Reader(std::vector<InlineSpan>& out) : out_(out) {}

    void read(std::string_view text, InlineSpan style, int depth = 0)
    {
        if (depth > kMaxNesting) {
            InlineSpan span = style;
            span.text = std::string(text);
            append(std::move(span));
            return;
        }
        // Both searches below would scan to the end of the text once per
        // opening mark, quadratic in a line of unclosed marks: links take
        // their closing bracket from one pass over the text, and the
        // emphasis search stops where an earlier failed search passed.
        std::vector<std::size_t> closingBracket;
        std::vector<std::uint16_t> deadEnds;
        std::string literal;
        auto flush = [&] {
            if (literal.empty())
                return;
            InlineSpan span = style;
            span.text = std::move(literal);
            literal.clear();
            append(std::move(span));
        };
        std::size_t i = 0;
        while (i < text.size()) {
            char c = text[i];
            if (c == '\\' && i + 1 < text.size() && isPunctuation(text[i + 1])) {
                literal.push_back(text[i + 1]);
                i += 2;
                continue;
            }
            if (c == '`') {
                std::size_t run = text.find_first_not_of('`', i) == std::string_view::npos
                    ? text.size() - i
                    : text.find_first_not_of('`', i) - i;
                std::string fence(run, '`');
                std::size_t close = text.find(fence, i + run);
                if (close != std::string_view::npos) {
                    flush();
                    InlineSpan span = style;
                    span.code = true;
                    std::string_view inner = text.substr(i + run, close - i - run);
                    if (inner.size() >= 2 && inner.front() == ' ' && inner.back() == ' ')
                        inner = inner.substr(1, inner.size() - 2);
                    span.text = std::string(inner);
                    append(std::move(span));
                    i = close + run;
                    continue;
                }
                literal.append(fence);
                i += run;
                continue;
            }
            if (c == '[') {
                if (closingBracket.empty())
                    closingBracket = matchBrackets(text);
                std::size_t closeText = closingBracket[i];
                if (closeText == kUnknown)
                    closeText = findClosing(text, i + 1, '[', ']');
                if (closeText != std::string_view::npos && closeText + 1 < text.size() && text[closeText + 1] == '(') {
                    std::size_t closeUrl = text.find(')', closeText + 2);
                    if (closeUrl != std::string_view::npos) {
                        flush();
                        InlineSpan linked = style;
                        linked.link = std::string(text.substr(closeText + 2, closeUrl - closeText - 2));
                        read(text.substr(i + 1, closeText - i - 1), linked, depth + 1);
                        i = closeUrl + 1;
                        continue;
                    }
                }
            }
            if (c == '<') {
                std::size_t close = text.find('>', i + 1);
                std::string_view inside = close == std::string_view::npos ? "" : text.substr(i + 1, close - i - 1);
                if (!inside.empty() && inside.find(' ') == std::string_view::npos
                    && (inside.find("://") != std::string_view::npos || inside.substr(0, 7) == "mailto:")) {
                    flush();
                    InlineSpan span = style;
                    span.text = std::string(inside);
                    span.link = span.text;
                    append(std::move(span));
                    i = close + 1;
                    continue;
                }
            }
            if (c == '*' || c == '_' || c == '~') {
                std::size_t run = 1;
                while (i + run < text.size() && text[i + run] == c && run < 3)
                    ++run;
                // Tildes mark only strikethrough, in pairs; an underscore
                // inside a word stays literal (snake_case names).
                bool intraword = c == '_' && i > 0 && std::isalnum(static_cast<unsigned char>(text[i - 1]));
                if ((c == '~' && run != 2) || intraword || i + run >= text.size() || text[i + run] == ' ') {
                    literal.append(text.substr(i, run));
                    i += run;
                    continue;
                }
                std::string delimiter(run, c);
                if (deadEnds.empty())
                    deadEnds.resize(text.size() + 1);
                std::size_t close = findDelimiter(text, i + run, delimiter, deadEnds, delimiterBit(c, run));
                if (close == std::string_view::npos) {
                    literal.append(delimiter);
                    i += run;
                    continue;
                }
                flush();
                InlineSpan inner = style;
                if (c == '~')
                    inner.strike = true;
                else {
                    inner.strong = inner.strong || run >= 2;
                    inner.emphasis = inner.emphasis || run != 2;
                }
                read(text.substr(i + run, close - i - run), inner, depth + 1);
                i = close + run;
                continue;
            }
            literal.push_back(c);
            ++i;
        }
        flush();
    }

private:
    static std::size_t findClosing(std::string_view text, std::size_t from, char open, char close)
    {
        int depth = 0;
        for (std::size_t i = from; i < text.size(); ++i) {
            if (text[i] == '\\') {
                ++i;
            } else if (text[i] == open) {
                ++depth;
            } else if (text[i] == close) {
                if (depth == 0)
                    return i;
                --depth;
            }
        }
        return std::string_view::npos;
    }

    static constexpr std::size_t kUnknown = std::string_view::npos - 1;

    // For each "[" the "]" that closes it, as findClosing answers from the
    // next character: npos when none does, kUnknown for a "[" that this
    // pass read as escaped (the reader may still reach it, past a code
    // span; it then searches itself).
    static std::vector<std::size_t> matchBrackets(std::string_view text)
    {
        std::vector<std::size_t> closing(text.size(), kUnknown);
        std::vector<std::size_t> open;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\') {
                ++i;
            } else if (text[i] == '[') {
                open.push_back(i);
                closing[i] = std::string_view::npos;
            } else if (text[i] == ']' && !open.empty()) {
                closing[open.back()] = i;
                open.pop_back();
            }
        }
        return closing;
    }

    // The closing delimiter: not preceded by a space, not followed by
    // another of its character, not inside a code span. The search moves
    // from position to position by the text alone, so once it reaches a
    // position where an earlier search for the same delimiter failed, it
    // fails too: `deadEnds` keeps those positions.
    static std::size_t findDelimiter(std::string_view text, std::size_t from, const std::string& delimiter,
        std::vector<std::uint16_t>& deadEnds, int bit)
    {
        std::vector<std::size_t> passed;
        auto fail = [&] {
            for (std::size_t at : passed)
                deadEnds[at] |= std::uint16_t(bit);
            return std::string_view::npos;
        };
        for (std::size_t i = from; i < text.size(); ++i) {
            if (i > from) {
                if (deadEnds[i] & bit)
                    return fail();
                passed.push_back(i);
            }
            if (text[i] == '\\') {
                ++i;
                continue;
            }
            if (text[i] == '`') {
                std::size_t close = text.find('`', i + 1);
                if (close != std::string_view::npos)
                    i = close;
                continue;
            }
            if (text.compare(i, delimiter.size(), delimiter) == 0 && i > from && text[i - 1] != ' '
                && (i + delimiter.size() >= text.size() || text[i + delimiter.size()] != delimiter[0]))
                return i;
        }
        return fail();
    }

    void append(InlineSpan span)
    {
        if (!out_.empty()) {
            InlineSpan& last = out_.back();
            InlineSpan probe = span;
            probe.text = last.text;
            if (probe == last) {
                last.text += span.text;
                return;
            }
        }
        out_.push_back(std::move(span));
    }

    std::vector<InlineSpan>& out_;
};

} // namespace

std::vector<InlineSpan> parseInlineMarkdown(std::string_view text)
{
    std::vector<InlineSpan> spans;
    Reader(spans).read(text, {});
    return spans;
}

} // namespace mirel::notch

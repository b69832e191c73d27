/*
 * Splits reply text into a flat list of blocks and holds the helpers that read table rows, heading
 * sizes and link targets. parse walks the lines once: it trims each line and tries, in turn, a
 * code fence, a thematic break, a heading, a list item, a quote, a table and, last, a paragraph. A
 * fence or a table also takes the lines that follow it. White space and digits are read as Unicode
 * scalar values through the utf8 helpers, while marks such as hashes, pipes and hyphens are
 * matched as single bytes.
 */
#include "native/notch/view/MarkdownBlock.h"

#include <algorithm>
#include <cctype>

#include "common/text/utf8.h"

namespace mirel::notch {
namespace {

// The line's patterns read white space and digits as Unicode does (a
// no-break space is white space, an Arabic-Indic digit a digit), and a trim
// removes every horizontal white space, as the platform's trim does.
std::string_view trim(std::string_view text)
{
    return trimHorizontalWhiteSpace(text);
}

// The length of the run of scalar values at the start of `text` for which
// `accept` holds, in bytes.
template <typename Accept>
std::size_t runOf(std::string_view text, Accept accept)
{
    // Each step advances by the byte length of one decoded scalar value, so a multi-byte white
    // space counts for its full length.
    std::size_t at = 0;
    while (at < text.size()) {
        auto next = firstScalarValue(text.substr(at));
        if (!accept(next.value))
            break;
        at += next.length;
    }
    return at;
}

std::size_t spaceRun(std::string_view text)
{
    return runOf(text, isUnicodeWhiteSpace);
}

// Three or more of one of "*", "-", "_", with any white space between.
bool isThematicBreak(std::string_view line)
{
    // For "* * *" the loop counts three marks and skips the spaces between them. "**x" fails at
    // "x", which is neither the mark nor white space, and "- -" has only two marks.
    if (line.empty() || (line.front() != '*' && line.front() != '-' && line.front() != '_'))
        return false;
    char mark = line.front();
    int count = 0;
    while (!line.empty()) {
        if (line.front() == mark) {
            ++count;
            line.remove_prefix(1);
            continue;
        }
        std::size_t spaces = spaceRun(line);
        if (spaces == 0)
            return false;
        line.remove_prefix(spaces);
    }
    return count >= 3;
}

// One cell of a separator row: optional colons around three or more hyphens.
bool isSeparatorCell(std::string_view cell)
{
    // Leading white space, an optional colon, at least three hyphens, an optional colon, then only
    // trailing white space: ":---:" and " --- " pass, while "--" and ":-:-" fail.
    std::size_t i = spaceRun(cell);
    if (i < cell.size() && cell[i] == ':')
        ++i;
    std::size_t hyphens = 0;
    while (i < cell.size() && cell[i] == '-') {
        ++i;
        ++hyphens;
    }
    if (hyphens < 3)
        return false;
    if (i < cell.size() && cell[i] == ':')
        ++i;
    i += spaceRun(cell.substr(i));
    return i == cell.size();
}

bool isBlankCell(std::string_view cell)
{
    return spaceRun(cell) == cell.size();
}

// At least two hyphen columns, outer pipes optional.
bool isTableSeparator(std::string_view line)
{
    // Splits on every pipe and keeps the empty pieces, then drops one blank piece at each end for
    // the outer pipes: "|---|:---:|" gives "---" and ":---:". A line with no pipe is a single cell
    // and so is never a separator.
    std::vector<std::string_view> cells;
    std::size_t start = 0;
    while (true) {
        std::size_t bar = line.find('|', start);
        cells.push_back(line.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
        if (bar == std::string_view::npos)
            break;
        start = bar + 1;
    }
    if (cells.size() > 1 && isBlankCell(cells.front()))
        cells.erase(cells.begin());
    if (cells.size() > 1 && isBlankCell(cells.back()))
        cells.pop_back();
    return cells.size() >= 2 && std::all_of(cells.begin(), cells.end(), isSeparatorCell);
}

// "-", "+", "*" or digits with "." or ")", then at least one white space;
// the length of that prefix in bytes, 0 when there is none.
std::size_t listPrefix(std::string_view line)
{
    // A bullet is one byte; a number is a run of decimal digits followed directly by its mark.
    // "12. x" gives 4, and "12.x" gives 0 because no white space follows the mark.
    std::size_t i = 0;
    if (!line.empty() && (line[0] == '-' || line[0] == '+' || line[0] == '*')) {
        i = 1;
    } else {
        i = runOf(line, isDecimalDigit);
        if (i == 0 || i >= line.size() || (line[i] != '.' && line[i] != ')'))
            return 0;
        ++i;
    }
    std::size_t spaces = spaceRun(line.substr(i));
    return spaces > 0 ? i + spaces : 0;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

char lowerAscii(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

int hexValue(char c)
{
    if (isAsciiDigit(c))
        return c - '0';
    c = lowerAscii(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A mail link's field name as a mail program reads it: "%61ttach" and
// "ATTACH" both name "attach".
std::string percentDecodedLower(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a percent sign followed by two hex digits is decoded; a lone or short "%" is kept
        // and lowered. "%41b" gives "ab".
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.push_back(lowerAscii(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]))));
            i += 2;
            continue;
        }
        out.push_back(lowerAscii(text[i]));
    }
    return out;
}

std::vector<std::string_view> splitLines(std::string_view source, std::string& normalized)
{
    // CR LF reads as LF; a lone CR stays in its line. Most replies have no
    // CR at all and are split in place.
    if (source.find("\r\n") != std::string_view::npos) {
        // normalized holds the copy that the returned views point into, so it must outlive them;
        // parse keeps it in scope for its whole walk.
        normalized.reserve(source.size());
        for (std::size_t i = 0; i < source.size(); ++i) {
            if (source[i] == '\r' && i + 1 < source.size() && source[i + 1] == '\n')
                continue;
            normalized.push_back(source[i]);
        }
        source = normalized;
    }
    std::vector<std::string_view> lines;
    lines.reserve(source.size() / 32 + 1);
    // A trailing newline gives a last empty line, and an empty source gives one empty line; parse
    // skips both as blank.
    while (true) {
        std::size_t end = source.find('\n');
        lines.push_back(source.substr(0, end));
        if (end == std::string_view::npos)
            break;
        source.remove_prefix(end + 1);
    }
    return lines;
}

// Joins with LF only and adds no trailing newline, so a code block's text ends at its last line.
std::string joinLines(const std::vector<std::string_view>& lines)
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text.push_back('\n');
        text.append(lines[i]);
    }
    return text;
}

} // namespace

std::vector<MarkdownBlock> MarkdownBlock::parse(std::string_view source)
{
    std::string normalized;
    const auto lines = splitLines(source, normalized);
    std::vector<MarkdownBlock> blocks;
    blocks.reserve(lines.size());
    std::size_t index = 0;
    while (index < lines.size()) {
        // Each line is trimmed before the tests, so indentation never changes a block's kind; the
        // code lines inside a fence are kept untrimmed.
        std::string_view line = trim(lines[index]);
        ++index;
        if (line.empty())
            continue;

        if (startsWith(line, "```") || startsWith(line, "~~~")) {
            // The fence is the whole run of its first character, so a fence of four backticks is
            // closed only by a line that starts with at least four. The rest of the opening line,
            // trimmed, becomes the language.
            std::size_t run = line.find_first_not_of(line.front());
            std::string_view fence = line.substr(0, run);
            std::string language(trim(run == std::string_view::npos ? std::string_view() : line.substr(run)));
            std::vector<std::string_view> code;
            // With no closing line, the block takes every line to the end; a closing line is
            // consumed but not kept.
            while (index < lines.size()) {
                std::string_view next = lines[index++];
                if (startsWith(trim(next), fence))
                    break;
                code.push_back(next);
            }
            blocks.push_back({Code{std::move(language)}, joinLines(code)});
            continue;
        }
        if (isThematicBreak(line)) {
            blocks.push_back({Rule{}, ""});
            continue;
        }
        // "## Title" gives level 2 and the text "Title". Seven hashes, a hash run with no space
        // after it, or a line made only of hashes falls through to the later tests.
        std::size_t hashes = line.find_first_not_of('#');
        if (hashes >= 1 && hashes <= 6 && hashes != std::string_view::npos && line[hashes] == ' ') {
            blocks.push_back({Heading{static_cast<int>(hashes)}, std::string(line.substr(hashes + 1))});
            continue;
        }
        if (std::size_t prefix = listPrefix(line); prefix > 0) {
            // A numbered item keeps its own marker, trimmed, such as "3." or "3)"; every bullet
            // shows as "•", whichever byte began it.
            bool numbered = line.front() != '-' && line.front() != '+' && line.front() != '*';
            std::string marker = numbered ? std::string(trim(line.substr(0, prefix))) : "•";
            blocks.push_back({List{std::move(marker)}, std::string(line.substr(prefix))});
            continue;
        }
        // Only the first ">" is removed, so "> > x" keeps its inner "> x" as the text.
        if (line.front() == '>') {
            blocks.push_back({Quote{}, std::string(trim(line.substr(1)))});
            continue;
        }
        // A table needs a pipe in this line and a separator on the very next line. Its rows then
        // run for as long as lines contain a pipe, and they are kept raw, for markdownTableCells
        // to split later.
        if (line.find('|') != std::string_view::npos && index < lines.size() && isTableSeparator(lines[index])) {
            std::vector<std::string_view> rows{line};
            ++index; // the separator row is not kept
            while (index < lines.size() && lines[index].find('|') != std::string_view::npos)
                rows.push_back(lines[index++]);
            blocks.push_back({Table{}, joinLines(rows)});
            continue;
        }
        // Each remaining line becomes a paragraph of its own; consecutive text lines are not
        // merged.
        blocks.push_back({Paragraph{}, std::string(line)});
    }
    return blocks;
}

std::vector<std::string> markdownTableCells(std::string_view row)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t bar = row.find('|', start);
        pieces.push_back(row.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
        if (bar == std::string_view::npos)
            break;
        start = bar + 1;
    }
    // Unlike in isTableSeparator, a lone blank piece is dropped as well, so a row of just "|"
    // gives no cells, and "| a | b |" gives "a" and "b".
    if (!pieces.empty() && trim(pieces.front()).empty())
        pieces.erase(pieces.begin());
    if (!pieces.empty() && trim(pieces.back()).empty())
        pieces.pop_back();
    std::vector<std::string> cells;
    cells.reserve(pieces.size());
    for (auto piece : pieces)
        cells.emplace_back(trim(piece));
    return cells;
}

double markdownHeadingSize(int level)
{
    if (level <= 1)
        return 22;
    if (level == 2)
        return 19;
    return 16;
}

bool markdownLinkOpens(std::string_view url)
{
    return markdownLinkTarget(url).has_value();
}

std::optional<std::string> markdownLinkTarget(std::string_view url)
{
    // The scheme is everything before the first colon; it must be letters, digits, "+", "-" or "."
    // and is compared lowered, so "HTTPS:" links open as given. A link with no colon, or one that
    // starts with a colon, is refused.
    std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    std::string scheme;
    for (char c : url.substr(0, colon)) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
        scheme.push_back(lowerAscii(c));
    }
    if (scheme == "https" || scheme == "http")
        return std::string(url);
    if (scheme != "mailto")
        return std::nullopt;
    // A mail address has no fragment: whatever follows a "#" is dropped with it.
    std::string_view address = url.substr(0, url.find('#'));
    std::size_t question = address.find('?');
    std::string target(address.substr(0, question));
    if (question == std::string_view::npos)
        return target;
    char separator = '?';
    std::string_view fields = address.substr(question + 1);
    while (!fields.empty()) {
        std::size_t amp = fields.find('&');
        std::string_view field = fields.substr(0, amp);
        fields = amp == std::string_view::npos ? std::string_view() : fields.substr(amp + 1);
        std::string name = percentDecodedLower(field.substr(0, field.find('=')));
        if (name != "subject" && name != "body" && name != "cc" && name != "bcc")
            continue;
        // The first kept field takes "?" and later ones take "&", so dropping a first field never
        // leaves a leading "&".
        target.push_back(separator);
        target.append(field);
        separator = '&';
    }
    return target;
}

} // namespace mirel::notch

/*
 * Splits a reply into trimmed, non-empty lines and counts the characters of each. It then tries
 * each block size from 1 to kMaxBlockLines and slides a window over the lines, looking for a block
 * with enough characters whose next kRepeats − 1 runs of the same size copy it exactly. Small
 * sizes are tried first, and the first block found ends the search. check_reply_repetition turns a
 * found block into the stuck-repeating sentence.
 */
#include "src/repetition/repetition_guard.h"

#include <vector>

#include "common/text/utf8.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::repetition {

namespace {

struct Line {
    std::string_view text;
    std::size_t characters;
};

// Every piece between newlines is trimmed, and only pieces with text are kept. The piece after the
// last newline, or the whole reply when there is no newline, is looked at too. An empty reply or
// one of only blank lines gives no lines.
std::vector<Line> non_empty_lines(std::string_view reply)
{
    std::vector<Line> lines;
    while (true) {
        std::size_t end = reply.find('\n');
        std::string_view line = mirel::trimUnicodeWhiteSpace(reply.substr(0, end));
        if (!line.empty())
            lines.push_back({line, mirel::countScalarValues(line)});
        if (end == std::string_view::npos)
            return lines;
        reply.remove_prefix(end + 1);
    }
}

// Checks copies 1 to kRepeats − 1 line by line against the block at `start`. The caller keeps
// start + kRepeats·k within the lines, so every index is in range.
bool block_repeats(const std::vector<Line>& lines, std::size_t start, std::size_t k)
{
    for (std::size_t copy = 1; copy < kRepeats; ++copy) {
        for (std::size_t i = 0; i < k; ++i) {
            if (lines[start + copy * k + i].text != lines[start + i].text)
                return false;
        }
    }
    return true;
}

} // namespace

bool is_repetitive(std::string_view reply)
{
    std::vector<Line> lines = non_empty_lines(reply);
    const std::size_t n = lines.size();
    // When n is too small for four blocks of size k, it is too small for any larger size as well,
    // so the loop stops. Example: with k = 2 and n = 9, the windows start at 0 and 1, because 1 +
    // 8 ≤ 9.
    for (std::size_t k = 1; k <= kMaxBlockLines; ++k) {
        if (n < kRepeats * k)
            break;
        for (std::size_t start = 0; start + kRepeats * k <= n; ++start) {
            std::size_t characters = 0;
            for (std::size_t i = 0; i < k; ++i)
                characters += lines[start + i].characters;
            // The character sum is compared first, so short blocks never reach the line
            // comparison.
            if (characters >= kMinBlockCharacters && block_repeats(lines, start, k))
                return true;
        }
    }
    return false;
}

tl::expected<void, std::string> check_reply_repetition(std::string_view reply)
{
    if (is_repetitive(reply))
        return tl::make_unexpected(std::string(sentences::kStuckRepeating));
    return {};
}

} // namespace mirel_desktop_lib::repetition

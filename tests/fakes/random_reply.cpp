/*
 * Builds fake chat replies from a seed and an index. Each call to randomReply makes a fresh Draw
 * from that pair and spends its draws in a fixed order: first the delay, then the reply's shape,
 * then whatever words and Markdown blocks that shape needs. Every helper takes the Draw by
 * reference and may use a varying number of draws, so each part of the text depends on all the
 * draws before it.
 */
#include "tests/fakes/random_reply.h"

#include <array>
#include <random>
#include <string_view>

namespace mirel::fakes {
namespace {

constexpr std::array<std::string_view, 48> kWords = {"the", "model", "answers", "local", "files", "window", "quick",
    "a", "reply", "of", "with", "and", "to", "settings", "prompt", "card", "screen", "memory", "question", "simple",
    "every", "line", "table", "value", "list", "of", "order", "it", "is", "small", "private", "fast", "runs", "here",
    "your", "notes", "today", "calendar", "mail", "draft", "summary", "step", "first", "then", "later", "works", "in",
    "for"};

constexpr std::array<std::string_view, 5> kLanguages = {"cpp", "python", "bash", "json", ""};

// The draws of one reply: plain modulo keeps the series the same with any
// standard library.
class Draw {
public:
    Draw(std::uint64_t seed, std::uint64_t index)
    {
        // Both 64-bit values are split into 32-bit halves for the seed sequence, so each (seed,
        // index) pair gets its own series and reply 7 never depends on how replies 0 to 6 were
        // drawn.
        std::seed_seq sequence{std::uint32_t(seed), std::uint32_t(seed >> 32), std::uint32_t(index),
            std::uint32_t(index >> 32)};
        engine_.seed(sequence);
    }

    // From 0 to `count` - 1.
    std::size_t below(std::size_t count) { return count == 0 ? 0 : std::size_t(engine_() % count); }
    // Inclusive at both ends: between(3, 14) asks below(12) for 0 to 11 and adds 3.
    int between(int low, int high) { return low + int(below(std::size_t(high - low + 1))); }
    // chance(15) is true for draws 0 to 14 out of 100, fifteen times in a hundred.
    bool chance(int percent) { return int(below(100)) < percent; }
    std::string_view word() { return kWords[below(kWords.size())]; }

private:
    std::mt19937_64 engine_;
};

std::string capitalised(std::string_view word)
{
    std::string text(word);
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = char(text[0] - 'a' + 'A');
    return text;
}

// A word as it may stand in running text: plain, or emphasised, strong,
// code, struck or a link.
std::string inlineWord(Draw& draw)
{
    std::string word(draw.word());
    // Six of the 24 outcomes decorate the word and the other 18 leave it plain; the link and
    // two-word cases draw again, which shifts every later draw.
    switch (draw.below(24)) {
    case 0:
        return "*" + word + "*";
    case 1:
        return "**" + word + "**";
    case 2:
        return "`" + word + "()`";
    case 3:
        return "[" + word + "](https://example.org/" + word + "?q=" + std::to_string(draw.below(1000)) + ")";
    case 4:
        return "~~" + word + "~~";
    case 5:
        return "_" + word + " " + std::string(draw.word()) + "_";
    default:
        return word;
    }
}

std::string sentence(Draw& draw, int words)
{
    std::string text = capitalised(draw.word());
    for (int i = 1; i < words; ++i)
        text += " " + inlineWord(draw);
    // The first word is drawn plain and capitalised, and only the rest may be decorated; a
    // sentence ends with a question mark 15 times in 100.
    return text + (draw.chance(15) ? "?" : ".");
}

std::string paragraph(Draw& draw)
{
    std::string text = sentence(draw, draw.between(3, 14));
    for (int count = draw.between(0, 4); count > 0; --count)
        text += " " + sentence(draw, draw.between(3, 16));
    return text;
}

std::string heading(Draw& draw)
{
    return std::string(draw.below(3) + 1, '#') + " " + capitalised(draw.word()) + " " + std::string(draw.word());
}

std::string list(Draw& draw)
{
    bool numbered = draw.chance(40);
    std::string text;
    int items = draw.between(2, 7);
    for (int i = 1; i <= items; ++i) {
        text += (numbered ? std::to_string(i) + ". " : std::string("- ")) + sentence(draw, draw.between(1, 12)) + "\n";
        if (draw.chance(15))
            text += "   - " + sentence(draw, draw.between(1, 6)) + "\n";
    }
    // Drops the last newline; there are always at least two items, so the text is never empty
    // here.
    text.pop_back();
    return text;
}

std::string quote(Draw& draw)
{
    std::string text;
    for (int lines = draw.between(1, 3); lines > 0; --lines)
        text += "> " + sentence(draw, draw.between(2, 14)) + "\n";
    text.pop_back();
    return text;
}

// Code, sometimes with a line far wider than the card, which must scroll
// or wrap rather than widen the widget.
std::string codeFence(Draw& draw)
{
    std::string text = "```" + std::string(kLanguages[draw.below(kLanguages.size())]) + "\n";
    for (int lines = draw.between(1, 10); lines > 0; --lines) {
        std::string line(std::size_t(draw.below(3)) * 2, ' ');
        line += std::string(draw.word()) + "_" + std::string(draw.word()) + " = " + std::to_string(draw.below(100000));
        if (draw.chance(20)) {
            line += " // ";
            // Joins 20 to 60 words with underscores and no spaces, so the comment offers no point
            // to break the line.
            for (int wide = draw.between(20, 60); wide > 0; --wide)
                line += std::string(draw.word()) + "_";
        }
        text += line + ";\n";
    }
    return text + "```";
}

std::string table(Draw& draw)
{
    int columns = draw.between(2, 5);
    std::string header = "|";
    std::string rule = "|";
    for (int column = 0; column < columns; ++column) {
        header += " " + capitalised(draw.word()) + " |";
        // The first column is aligned left and holds an inline word; the rest are aligned right
        // and hold numbers below 10000.
        rule += column == 0 ? " :--- |" : " ---: |";
    }
    std::string text = header + "\n" + rule + "\n";
    for (int rows = draw.between(1, 6); rows > 0; --rows) {
        text += "|";
        for (int column = 0; column < columns; ++column)
            text += " " + (column == 0 ? inlineWord(draw) : std::to_string(draw.below(10000))) + " |";
        text += "\n";
    }
    text.pop_back();
    return text;
}

std::string block(Draw& draw)
{
    // Cases 0 to 4 each come one time in eight; paragraphs take the other three eighths.
    switch (draw.below(8)) {
    case 0:
        return heading(draw);
    case 1:
        return list(draw);
    case 2:
        return quote(draw);
    case 3:
        return codeFence(draw);
    case 4:
        return table(draw);
    default:
        return paragraph(draw);
    }
}

} // namespace

RandomReply randomReply(std::uint64_t seed, std::uint64_t index, int minDelayMs, int maxDelayMs)
{
    Draw draw(seed, index);
    RandomReply reply;
    // The delay is drawn only when the range spans more than one value, so a fixed delay uses one
    // draw fewer and gives a different text for the same seed and index.
    reply.delayMs = maxDelayMs > minDelayMs ? draw.between(minDelayMs, maxDelayMs) : minDelayMs;
    // Shapes by the 100 outcomes: 0 to 9 the tiny model's line, 10 to 19 one word, 20 to 34 one
    // sentence, 35 to 49 short paragraphs, 50 to 99 a document.
    std::size_t shape = draw.below(100);
    if (shape < 10) {
        reply.text = kTinyModelReply;
    } else if (shape < 20) {
        reply.text = capitalised(draw.word());
    } else if (shape < 35) {
        reply.text = sentence(draw, draw.between(2, 20));
    } else if (shape < 50) {
        // A few short paragraphs: the replies that are neither one line nor
        // enough to scroll.
        reply.text = sentence(draw, draw.between(3, 12));
        // Two or three sentences in all, each its own paragraph after a blank line.
        for (int count = draw.between(1, 2); count > 0; --count)
            reply.text += "\n\n" + sentence(draw, draw.between(3, 12));
    } else {
        // A document, up to well over a screenful; most open with a heading
        // or a paragraph, as models' answers do, some straight with a list,
        // a quote, code or a table.
        using Block = std::string (*)(Draw&);
        static constexpr Block kOtherOpenings[] = {list, quote, codeFence, table};
        // Outcomes 0 to 3 open with a heading, 4 to 7 with a paragraph, and 8 or 9 with one of the
        // four other blocks, picked by a further draw.
        std::size_t opening = draw.below(10);
        reply.text = opening < 4 ? heading(draw)
            : opening < 8        ? paragraph(draw)
                                 : kOtherOpenings[draw.below(std::size(kOtherOpenings))](draw);
        for (int blocks = draw.between(1, 12); blocks > 0; --blocks)
            reply.text += "\n\n" + block(draw);
    }
    return reply;
}

} // namespace mirel::fakes

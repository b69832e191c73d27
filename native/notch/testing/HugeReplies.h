#pragma once
// Replies whose one block is as long as the reply, as a hostile or runaway
// model writes them: a word without spaces, a paragraph of links, a table
// of many rows, a code block of many lines, and a mix of them all. The
// benchmark, the view tests and the whole-widget test show the same texts.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>

namespace mirel::notch::testing {

// An ordinary reply grown to `bytes`: headings, paragraphs, lists, a table
// and code, repeated (many blocks, none of them huge).
inline std::string mixedReply(std::size_t bytes)
{
    const std::string piece =
        "## A section heading\n"
        "A paragraph of ordinary prose with **strong** words, some *emphasis*, `inline code` and a "
        "[link](https://example.org/page) that wraps over a few lines in the widget's narrow card.\n"
        "- a bullet item with a few words\n"
        "- another bullet item, a little longer than the first one\n"
        "1. a numbered step\n"
        "2. a second numbered step\n"
        "| Name | Value | Note |\n|---|---|---|\n| alpha | 1 | first |\n| beta | 2 | second |\n"
        "```cpp\nint main() {\n    return 0;\n}\n```\n\n";
    std::string reply;
    while (reply.size() < bytes)
        reply += piece;
    return reply;
}

// One word of `bytes` letters, no white space anywhere.
inline std::string hugeWord(std::size_t bytes)
{
    std::string word;
    word.reserve(bytes);
    for (std::size_t i = 0; word.size() < bytes; ++i)
        word.push_back(char('a' + i % 26));
    return word;
}

// One paragraph of `links` links, a space apart.
inline std::string paragraphOfLinks(int links)
{
    std::string text;
    for (int i = 0; i < links; ++i)
        text += "[link " + std::to_string(i) + "](https://example.org/" + std::to_string(i) + ") ";
    return text;
}

inline std::string tableOfRows(int rows)
{
    std::string text = "| Name | Value | Note |\n|---|---|---|\n";
    for (int i = 0; i < rows; ++i)
        text += "| row " + std::to_string(i) + " | " + std::to_string(i * 7) + " | *note* " + std::to_string(i) + " |\n";
    return text;
}

inline std::string codeOfLines(int lines, std::size_t lineBytes = 40)
{
    std::string text = "```\n";
    for (int i = 0; i < lines; ++i)
        text += std::to_string(i) + " " + std::string(lineBytes, 'x') + "\n";
    return text + "```\n";
}

// About a megabyte mixing all of the above, each a block of its own.
inline std::string hugeMix()
{
    return hugeWord(250 * 1024) + "\n\n" + paragraphOfLinks(7000) + "\n\n" + tableOfRows(2500) + "\n"
        + codeOfLines(2500, 60) + "\n" + hugeWord(60 * 1024) + "\n";
}

// Not huge: a one-line and a three-line code block whose lines are wider
// than the card, which scroll sideways under their last line.
inline std::string codeWithLongLines()
{
    return "Run this:\n"
           "```sh\n"
           "sudo apt-get install --no-install-recommends build-essential cmake ninja-build qt6-base-dev\n"
           "```\n"
           "Then:\n"
           "```python\n"
           "def greet(name): return f\"hello {name}, this line is much wider than the card that shows it\"\n"
           "print(greet(\"world\"))  # a second line, also long enough to need the sideways scroll bar\n"
           "print('done')\n"
           "```";
}

// A reply of one or a few huge blocks drawn from `seed`: kinds, sizes,
// long words, marks that open and never close, multi-byte characters.
inline std::string hugeBlockSweep(std::uint32_t seed)
{
    std::mt19937 random(seed);
    auto pick = [&](int below) { return int(random() % std::uint32_t(below)); };
    const char* pieces[] = {"word ", "**strong ", "*emph* ", "`code` ", "[a](https://x.org) ", "é", "日本",
        "e\xCC\x81", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "~~", "_", "[", "](", "\t", "| cell ", "<https://y.org> "};
    std::string text;
    int blocks = 1 + pick(3);
    for (int b = 0; b < blocks; ++b) {
        std::size_t bytes = std::size_t(1024) << pick(8); // 1 KB to 128 KB
        std::string block;
        int kind = pick(5);
        if (kind == 0)
            block = "```\n";
        else if (kind == 1)
            block = "| a | b |\n|---|---|\n";
        else if (kind == 2)
            block = "> ";
        else if (kind == 3)
            block = "- ";
        while (block.size() < bytes) {
            if (kind == 0 || kind == 1) {
                if (pick(8) == 0)
                    block += kind == 0 ? "\n" : " |\n| ";
            }
            if (pick(4) == 0)
                block += hugeWord(std::size_t(1 + pick(3000)));
            else
                block += pieces[pick(int(std::size(pieces)))];
        }
        if (kind == 0)
            block += "\n```";
        text += block + "\n\n";
    }
    return text;
}

} // namespace mirel::notch::testing

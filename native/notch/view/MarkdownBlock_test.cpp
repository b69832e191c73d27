/*
 * Table-driven tests of MarkdownBlock::parse, the table-cell splitter, heading sizes and the two
 * link gates. Each block case compares the whole block vector through the defaulted operator==, so
 * a kind's payload (level, marker, language) and its text must match byte for byte, and no extra
 * or missing block slips by. SCOPED_TRACE names the failing case, since one EXPECT_EQ covers a
 * whole table of cases.
 */
#include <gtest/gtest.h>

#include "native/notch/view/MarkdownBlock.h"

namespace mirel::notch {
namespace {

using B = MarkdownBlock;

// Builders for expected blocks; a rule always carries empty text, since the "---" line itself is
// not kept.
B heading(int level, std::string text) { return {B::Heading{level}, std::move(text)}; }
B item(std::string marker, std::string text) { return {B::List{std::move(marker)}, std::move(text)}; }
B code(std::string language, std::string text) { return {B::Code{std::move(language)}, std::move(text)}; }
B para(std::string text) { return {B::Paragraph{}, std::move(text)}; }
B quote(std::string text) { return {B::Quote{}, std::move(text)}; }
B rule() { return {B::Rule{}, ""}; }
B table(std::string text) { return {B::Table{}, std::move(text)}; }

TEST(MarkdownBlock, ParsesEveryBlockKind)
{
    struct Case {
        const char* name;
        std::string source;
        std::vector<B> blocks;
    };
    // Worked edges: "##  spaced " gives " spaced", as only the one space after the hashes and the
    // line's outer white space go; a fence closes only on a run of its own character at least as
    // long (four backticks ignore three, tildes ignore backticks); a table keeps its header and
    // body rows but drops the separator row, and needs at least two separator columns of three
    // marks.
    const std::vector<Case> cases = {
        {"heading sizes by level", "# One\n## Two\n### Three\n###### Six",
            {heading(1, "One"), heading(2, "Two"), heading(3, "Three"), heading(6, "Six")}},
        {"heading text is not trimmed again", "##  spaced ", {heading(2, " spaced")}},
        {"seven hashes, no space, lone hash", "####### seven\n#tag\n#", {para("####### seven"), para("#tag"), para("#")}},
        {"rules before lists", "---\n* * *\n___\n- - -", {rule(), rule(), rule(), rule()}},
        {"two hyphens are prose", "--", {para("--")}},
        {"bullets", "- a\n+ b\n* c", {item("•", "a"), item("•", "b"), item("•", "c")}},
        {"numbered", "12. twelve\n3) three", {item("12.", "twelve"), item("3)", "three")}},
        {"no space after the marker", "-a\n1.b", {para("-a"), para("1.b")}},
        {"indented item", "   -   deep", {item("•", "deep")}},
        {"fenced code keeps indentation", "```cpp\n  int x;\n\tret;\n```\nafter",
            {code("cpp", "  int x;\n\tret;"), para("after")}},
        {"four backticks not closed by three", "````\na\n```\nb\n````\nc", {code("", "a\n```\nb"), para("c")}},
        {"tildes not closed by backticks", "~~~ py\nx\n```\n~~~", {code("py", "x\n```")}},
        {"unclosed fence takes the rest", "```\nx\n\n# not a heading", {code("", "x\n\n# not a heading")}},
        {"quote keeps inner syntax", "> - item\n>> # deep", {quote("- item"), quote("> # deep")}},
        {"table with header and one row", "| A | B |\n|---|:---:|\n| 1 | 2 |\nafter",
            {table("| A | B |\n| 1 | 2 |"), para("after")}},
        {"blank line ends a table", "a | b\n--- | ---\n1 | 2\n\n3 | 4", {table("a | b\n1 | 2"), para("3 | 4")}},
        {"one-column separator is prose", "| A | B |\n|---|", {para("| A | B |"), para("|---|")}},
        {"short separator is prose", "A | B\n-- | --", {para("A | B"), para("-- | --")}},
        {"lines are never joined", "first\nsecond\n\n\nthird", {para("first"), para("second"), para("third")}},
        {"empty reply", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MarkdownBlock::parse(c.source), c.blocks);
    }
}

TEST(MarkdownBlock, CarriageReturnLineFeedReadsAsLineFeed)
{
    // One reply that spans a heading, a blank line, a list item, a fence and a table, so every
    // block kind's line-end handling is crossed.
    std::string lf = "# Title\n\n- a\n```\ncode\n```\n| x | y |\n|---|---|\n| 1 | 2 |";
    std::string crlf;
    // Inserts a CR before each LF, the same transformation the fuzz target checks on arbitrary
    // input.
    for (char c : lf) {
        if (c == '\n')
            crlf += "\r\n";
        else
            crlf += c;
    }
    // Only CR directly before LF is a line end; the lone CR below stays in the paragraph's text.
    EXPECT_EQ(MarkdownBlock::parse(crlf), MarkdownBlock::parse(lf));
    // A lone CR stays inside its line.
    EXPECT_EQ(MarkdownBlock::parse("a\rb"), std::vector<B>{para("a\rb")});
}

// White space and digits are Unicode's: the no-break spaces (U+00A0, U+202F),
// the ideographic space (U+3000), Arabic-Indic (U+0661) and Devanagari
// (U+0967) digits all count, at the ends of a line, after a marker, between
// the marks of a rule and around the cells of a separator row.
TEST(MarkdownBlock, WhiteSpaceAndDigitsAreUnicodes)
{
    // UTF-8 encodings of the spaces and digits named above; arabicOneTwo is two digits, so its
    // marker is both digits and the ")".
    const std::string nbsp = "\xC2\xA0", narrow = "\xE2\x80\xAF", ideographic = "\xE3\x80\x80";
    const std::string arabicOneTwo = "\xD9\xA1\xD9\xA2", devanagariOne = "\xE0\xA5\xA7";
    struct Case {
        const char* name;
        std::string source;
        std::vector<B> blocks;
    };
    // The last two cases guard the other side: a zero-width space does not separate a marker from
    // its text, and a superscript digit does not start a numbered item.
    const std::vector<Case> cases = {
        {"a no-break space after a bullet", "-" + nbsp + "item", {item("•", "item")}},
        {"an ideographic space after a numbered marker", "3." + ideographic + "three", {item("3.", "three")}},
        {"digits of other scripts", arabicOneTwo + ") twelve\n" + devanagariOne + ". one",
            {item(arabicOneTwo + ")", "twelve"), item(devanagariOne + ".", "one")}},
        {"a line of no-break spaces is blank", nbsp + nbsp + "\n" + narrow + "\t" + ideographic, {}},
        {"the trim strips Unicode white space", nbsp + "  # Title" + narrow + ideographic + "\n" + ideographic
                + "plain" + nbsp,
            {heading(1, "Title"), para("plain")}},
        {"a quote's text is trimmed alike", ">" + nbsp + "quoted" + nbsp, {quote("quoted")}},
        {"a rule spaced by no-break spaces", "-" + nbsp + "-" + narrow + "-", {rule()}},
        {"a separator row padded by no-break spaces", "A | B\n" + nbsp + "---" + nbsp + "|" + ideographic + "---",
            {table("A | B")}},
        {"a fence's language is trimmed", "```" + nbsp + "py" + nbsp + "\nx\n```", {code("py", "x")}},
        {"a zero-width space is no white space", "-\xE2\x80\x8Bitem", {para("-\xE2\x80\x8Bitem")}},
        {"a superscript two is no digit", "\xC2\xB2. squared", {para("\xC2\xB2. squared")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MarkdownBlock::parse(c.source), c.blocks);
    }
    // Unicode white space outside the outer pipes is trimmed too, so those pipes still count as
    // optional outer ones and only two cells remain.
    EXPECT_EQ(markdownTableCells(nbsp + "| a" + nbsp + " |" + ideographic + "b" + narrow + "|" + nbsp),
        (std::vector<std::string>{"a", "b"}));
}

TEST(MarkdownBlock, TableCellsAndHeadingSizes)
{
    EXPECT_EQ(markdownTableCells("| a | b |"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(markdownTableCells("a|b"), (std::vector<std::string>{"a", "b"}));
    // An empty inner cell is kept as "", so columns stay aligned.
    EXPECT_EQ(markdownTableCells("| a || c |"), (std::vector<std::string>{"a", "", "c"}));
    // A backslash does not escape a pipe here: the row still splits there and the backslash stays
    // in the first cell.
    EXPECT_EQ(markdownTableCells(R"(a \| b)"), (std::vector<std::string>{"a \\", "b"}));
    // Sizes fall 22, 19, 16 and stay at 16 from level 3 to 6.
    EXPECT_EQ(markdownHeadingSize(1), 22);
    EXPECT_EQ(markdownHeadingSize(2), 19);
    EXPECT_EQ(markdownHeadingSize(3), 16);
    EXPECT_EQ(markdownHeadingSize(6), 16);
}

TEST(MarkdownBlock, OnlyWebAndMailLinksOpen)
{
    struct Case {
        const char* url;
        bool opens;
    };
    // Schemes match whatever their case; a bare host, a relative path, a file, script or custom
    // scheme and the empty string all refuse.
    const std::vector<Case> cases = {
        {"https://example.org", true}, {"HTTPS://EXAMPLE.ORG", true}, {"http://a.b/c", true},
        {"MailTo:me@example.org", true}, {"file:///etc/passwd", false}, {"example.org/page", false},
        {"/relative", false}, {"javascript:alert(1)", false}, {"mirel://x", false}, {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(markdownLinkOpens(c.url), c.opens);
    }
}

TEST(MarkdownBlock, LinksHandedToTheSystem)
{
    struct Case {
        const char* url;
        std::optional<std::string> handed; // none: nothing opens
    };
    // Web links are handed over untouched, query and fragment included. Mail links are filtered
    // field by field in their written order: names are matched case-insensitively and after
    // percent-decoding (so "%61ttach" goes and "%73ubject" stays), a field with no "=" such as
    // "body" may stay, empty fields from "&&" vanish, the fragment is dropped, and the "?" goes
    // when no field is left.
    const std::vector<Case> cases = {
        {"https://example.org/a?attach=x#top", "https://example.org/a?attach=x#top"},
        {"HTTP://example.org", "HTTP://example.org"},
        {"mailto:x@example.org", "mailto:x@example.org"},
        {"mailto:x@example.org?attach=/home/user/.ssh/id_rsa", "mailto:x@example.org"},
        {"mailto:x@example.org?subject=Hi&attach=/etc/passwd&body=See%20you", "mailto:x@example.org?subject=Hi&body=See%20you"},
        {"MAILTO:x@example.org?Attachment=a&CC=y@example.org&bcc=z@example.org", "MAILTO:x@example.org?CC=y@example.org&bcc=z@example.org"},
        {"mailto:x@example.org?%61ttach=/etc/passwd&%73ubject=Hi", "mailto:x@example.org?%73ubject=Hi"},
        {"mailto:x@example.org?to=y@example.org&in-reply-to=abc&body", "mailto:x@example.org?body"},
        {"mailto:?subject=Hi", "mailto:?subject=Hi"},
        {"mailto:x@example.org?subject=Hi#attach=a", "mailto:x@example.org?subject=Hi"},
        {"mailto:x@example.org?&&subject=a", "mailto:x@example.org?subject=a"},
        {"file:///home/user/.ssh/id_rsa", std::nullopt},
        {"ftp://example.org", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"data:text/html,hi", std::nullopt},
        {"news:comp.lang", std::nullopt},
        {"mailto", std::nullopt},
        {":mailto:x", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Comparing optionals tells "nothing opens" apart from an empty string being handed over.
        EXPECT_EQ(markdownLinkTarget(c.url), c.handed);
    }
}

} // namespace
} // namespace mirel::notch

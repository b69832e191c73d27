/*
 * Tests parseInlineMarkdown with one table of sources and the spans each must give, compared whole
 * through the span's defaulted equality, and with one link nested 200,000 deep. The table covers
 * each inline form, text left literal when unmatched, escaped or block-level, and forms nested in
 * one another; the deep case checks that parsing still returns and keeps every character.
 */
#include <gtest/gtest.h>

#include "native/notch/view/MarkdownInline.h"

namespace mirel::notch {
namespace {

// All flags off and no link, so it equals only an unstyled span.
InlineSpan plain(std::string text) { return {.text = std::move(text)}; }

TEST(MarkdownInline, SpansOfEachInlineForm)
{
    struct Case {
        const char* source;
        std::vector<InlineSpan> spans;
    };
    const std::vector<Case> cases = {
        {"plain text", {plain("plain text")}},
        {"a **b** c", {plain("a "), {.text = "b", .strong = true}, plain(" c")}},
        {"*em* and _em_", {{.text = "em", .emphasis = true}, plain(" and "), {.text = "em", .emphasis = true}}},
        {"***both***", {{.text = "both", .strong = true, .emphasis = true}}},
        {"use `a*b*c` here", {plain("use "), {.text = "a*b*c", .code = true}, plain(" here")}},
        {"~~gone~~", {{.text = "gone", .strike = true}}},
        {"[site](https://x.org)", {{.text = "site", .link = "https://x.org"}}},
        {"[**bold** link](u)", {{.text = "bold", .strong = true, .link = "u"}, {.text = " link", .link = "u"}}},
        {"<https://x.org>", {{.text = "https://x.org", .link = "https://x.org"}}},
        {"snake_case_name", {plain("snake_case_name")}},
        {"2 * 3 * 4", {plain("2 * 3 * 4")}},
        {"unclosed **bold", {plain("unclosed **bold")}},
        {"\\*not em\\*", {plain("*not em*")}},
        {"# stays literal", {plain("# stays literal")}},
        {"[[a](u)", {plain("["), {.text = "a", .link = "u"}}},
        {"[a [b] c](u) [d]", {{.text = "a [b] c", .link = "u"}, plain(" [d]")}},
        {"**a **b **c d**", {{.text = "a **b **c d", .strong = true}}},
        {"**a **b", {plain("**a **b")}},
        {"*a `x* y` b*", {{.text = "a ", .emphasis = true}, {.text = "x* y", .emphasis = true, .code = true},
                             {.text = " b", .emphasis = true}}},
        {"", {}},
    };
    // All cases share one assertion; the trace names the failing source.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(parseInlineMarkdown(c.source), c.spans);
    }
}

// A reply is untrusted text: nesting deeper than any reply needs is shown
// literally instead of taking the GUI thread's stack.
TEST(MarkdownInline, DeepNestingStaysLiteralWithoutExhaustingTheStack)
{
    const std::size_t depth = 200'000;
    // Openings, then the text, then as many closings: depth 2 gives "[[a](u)](u)".
    std::string source = std::string(depth, '[') + "a";
    for (std::size_t i = 0; i < depth; ++i)
        source += "](u)";
    auto spans = parseInlineMarkdown(source);
    ASSERT_FALSE(spans.empty());
    // The first span still lies inside a link, so the outer levels are parsed even though the
    // inner ones are not.
    EXPECT_EQ(spans.front().link, "u");
    std::size_t shown = 0;
    for (const auto& span : spans)
        shown += span.text.size();
    // Fully parsed, the text would be just "a"; a total above depth means the bracket syntax of
    // the inner levels was kept as characters.
    EXPECT_GT(shown, depth); // the deep part is kept as text
}

} // namespace
} // namespace mirel::notch

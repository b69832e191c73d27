#include <gtest/gtest.h>

#include "native/notch/view/MarkdownInline.h"

namespace mirel::notch {
namespace {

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
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(parseInlineMarkdown(c.source), c.spans);
    }
}

} // namespace
} // namespace mirel::notch

#pragma once
// Inline Markdown of one block's text as styled spans: emphasis, strong
// emphasis, code spans, strikethrough and links. It never produces block
// structure and never fails: what it does not recognise stays literal.

#include <string>
#include <string_view>
#include <vector>

namespace mirel::notch {

struct InlineSpan {
    std::string text;
    bool strong = false;
    bool emphasis = false;
    bool code = false;
    bool strike = false;
    std::string link; // the destination, empty for none

    bool operator==(const InlineSpan&) const = default;
};

std::vector<InlineSpan> parseInlineMarkdown(std::string_view text);

} // namespace mirel::notch

// Arbitrary reply text through the block reader and the inline reader of
// every block, as the reply view does on each change: nothing a model
// writes may crash them, they only ever drop syntax (never invent text),
// and CR LF line ends read like LF. The segments long blocks are shown in
// stay within their bound and within their block.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "native/notch/view/MarkdownBlock.h"
#include "native/notch/view/MarkdownInline.h"
#include "native/notch/view/ReplySegments.h"

namespace {

using mirel::notch::MarkdownBlock;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

std::string withCrLf(std::string_view source)
{
    std::string out;
    out.reserve(source.size() * 2);
    for (char c : source) {
        if (c == '\n')
            out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view source(reinterpret_cast<const char*>(data), size);
    auto blocks = MarkdownBlock::parse(source);
    for (const auto& block : blocks) {
        check(block.text.size() <= source.size());
        if (std::holds_alternative<MarkdownBlock::Code>(block.kind))
            continue; // shown as it is
        std::string_view text = block.text;
        std::size_t shown = 0;
        for (const auto& span : mirel::notch::parseInlineMarkdown(text)) {
            shown += span.text.size();
            (void)mirel::notch::markdownLinkTarget(span.link);
        }
        check(shown <= text.size());
        if (std::holds_alternative<MarkdownBlock::Table>(block.kind)) {
            std::size_t start = 0;
            while (start <= text.size()) {
                std::size_t end = text.find('\n', start);
                auto row = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
                for (const auto& cell : mirel::notch::markdownTableCells(row))
                    (void)mirel::notch::parseInlineMarkdown(cell);
                if (end == std::string_view::npos)
                    break;
                start = end + 1;
            }
        }
    }
    for (const auto& segment : mirel::notch::cutIntoSegments(blocks)) {
        check(segment.block < blocks.size() && segment.begin <= segment.end);
        std::size_t shown = 0;
        for (const auto& span : segment.spans)
            shown += span.text.size();
        check(segment.spans.empty() ? segment.end <= blocks[segment.block].text.size() : shown == segment.end - segment.begin);
        check(segment.end - segment.begin <= mirel::notch::kSegmentBytes || !segment.cut());
    }
    if (source.find('\r') == std::string_view::npos)
        check(MarkdownBlock::parse(withCrLf(source)) == blocks);
    return 0;
}

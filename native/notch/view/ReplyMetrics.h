#pragma once
// The distances a reply's blocks are laid out with. The layout of a block
// and the estimate of a block not yet laid out read the same numbers, so a
// change to one cannot leave the other guessing a different height.

#include "native/notch/view/Metrics.h"

namespace mirel::notch {

struct ReplyMetrics {
    // Between blocks; the segments of one long block touch.
    static constexpr int blockGap = 10;
    // Above a heading that starts its block.
    static constexpr int headingTop = 4;
    // Between a list item's marker and its text.
    static constexpr int listMarkerGap = 8;
    // A quote's bar and the gap between it and the quoted text.
    static constexpr int quoteBar = 3;
    static constexpr int quoteGap = 10;
    static constexpr int quoteIndent = quoteBar + quoteGap;
    // A code panel: its padding, the header (the language and the copy
    // button, which is at least as tall as its frame) and the gap below it.
    static constexpr int codePadding = 12;
    static constexpr int codeCopyFrame = ControlMetrics::smallButtonFrame;
    static constexpr int codeHeaderGap = 8;
    // A table panel: its padding, the gaps between its cells and the widest
    // a cell grows before it wraps.
    static constexpr int tablePadding = 10;
    static constexpr int tableColumnGap = 16;
    static constexpr int tableRowGap = 10;
    static constexpr int tableCellWidth = 240;
    // A rule, and the one under a table's header.
    static constexpr int ruleThickness = 1;
};

} // namespace mirel::notch

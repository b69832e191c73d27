#pragma once
// A reply as a column of blocks 10 points apart: headings, paragraphs,
// list items, quotes with their bar, code with its copy button and tables
// in a grid. Rebuilt only when the reply's text changes.
//
// A long reply never holds the GUI thread in one segment: a large text is
// split into blocks on a pool thread, and only the blocks near the visible
// part have views (BlockColumn); the others count at a height estimated
// from their length. A short reply (under 64 KB) is split at once, and its
// views are made when the card first measures it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <QTimer>
#include <QWidget>

#include "native/notch/view/MarkdownBlock.h"
#include "native/notch/view/ReplySegments.h"
#include "native/notch/view/TextBlock.h"
#include "native/notch/view/Theme.h"

class QVBoxLayout;

namespace mirel::notch {

class SidewaysGroup;

class MarkdownReplyView final : public QWidget {
public:
    MarkdownReplyView(const Theme& theme, TextBlock::LinkOpener opener, QWidget* parent = nullptr);
    void setSource(const std::string& source);
    const std::string& source() const { return source_; }
    // Runs when the reply's height changed after `setSource` returned (its
    // blocks came from the pool thread, or were measured), so the owner
    // measures again.
    void onGrown(std::function<void()> grown) { grown_ = std::move(grown); }
    // The source is split into its blocks, and the column knows them.
    bool complete() const { return ready_; }
    // The column of the current source's blocks; none before the first.
    const class BlockColumn* column() const { return column_; }

    // What a segment's height is estimated from, found with its text.
    struct BlockShape {
        int characters = 0; // in the block's text, markers and all
        int lines = 1;
        int markerCharacters = 0; // a list item's number or bullet
    };
    // A reply's blocks, their segments and what the segments' heights are
    // estimated from, found in one pass on whichever thread splits it.
    struct Split {
        std::vector<MarkdownBlock> blocks;
        std::vector<ReplySegment> segments;
        std::vector<BlockShape> shapes;
    };

private:
    void showBlocks(Split split);
    QWidget* segmentWidget(const ReplySegment& segment);
    QWidget* tableWidget(const ReplySegment& segment);
    int estimateHeight(std::size_t segment, int width) const;
    // What the views of a cut block's segments share.
    std::shared_ptr<TextBlock::WholeBlock> wholeBlock(std::size_t block);
    // What the sideways scrolled segments of a cut block share.
    std::shared_ptr<SidewaysGroup> sidewaysGroup(std::size_t block);
    // The widths of a cut table's columns, taken from its first rows, so
    // that its segments line up.
    const std::vector<int>& tableColumns(std::size_t block);

    const Theme& theme_;
    TextBlock::LinkOpener opener_;
    std::function<void()> grown_;
    QVBoxLayout* outer_;
    // The blocks' column, replaced whole with each new source: one
    // deletion instead of one removal per block.
    class BlockColumn* column_ = nullptr;
    std::string source_;
    bool sourceSet_ = false;
    // Which `setSource` a pending split or slice belongs to.
    std::uint64_t generation_ = 0;
    QTimer giveBackMemory_;
    std::vector<MarkdownBlock> blocks_;
    std::vector<ReplySegment> segments_;
    std::vector<BlockShape> shapes_; // per segment
    std::unordered_map<std::size_t, std::shared_ptr<TextBlock::WholeBlock>> wholeBlocks_;
    std::unordered_map<std::size_t, std::vector<int>> tableColumns_;
    std::unordered_map<std::size_t, std::shared_ptr<SidewaysGroup>> sidewaysGroups_;
    bool ready_ = false;

    // The fonts' average character width and line height, for estimates.
    struct TextMeasure {
        double averageWidth = 8;
        double lineHeight = 18;
    };
    TextMeasure body_, mono_, label_;
    TextMeasure headings_[6];
};

} // namespace mirel::notch

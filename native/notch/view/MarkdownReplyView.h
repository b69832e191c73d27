#pragma once
// A reply as a column of blocks 10 points apart: headings, paragraphs,
// list items, quotes with their bar, code with its copy button and tables
// in a grid. Rebuilt only when the reply's text changes.
//
// A long reply never holds the GUI thread in one piece: a large text is
// split into blocks on a pool thread, and the blocks' views are made in
// short slices between which the widget answers its pipes, the pointer and
// the keyboard. A short reply is shown whole before `setSource` returns.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include "native/notch/view/MarkdownBlock.h"
#include "native/notch/view/TextBlock.h"
#include "native/notch/view/Theme.h"

class QVBoxLayout;

namespace mirel::notch {

class MarkdownReplyView final : public QWidget {
public:
    MarkdownReplyView(const Theme& theme, TextBlock::LinkOpener opener, QWidget* parent = nullptr);
    void setSource(const std::string& source);
    const std::string& source() const { return source_; }
    // Runs after a later slice added blocks, so the owner measures again.
    void onGrown(std::function<void()> grown) { grown_ = std::move(grown); }
    // Every block of the source has its view.
    bool complete() const { return ready_ && next_ == blocks_.size(); }

private:
    void showBlocks(std::vector<MarkdownBlock> blocks);
    // Makes the views of the next blocks for at most one slice of time.
    void addSlice();
    QWidget* blockWidget(const MarkdownBlock& block);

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
    std::vector<MarkdownBlock> blocks_;
    std::size_t next_ = 0;
    bool ready_ = false;
    bool sliceQueued_ = false;
};

} // namespace mirel::notch

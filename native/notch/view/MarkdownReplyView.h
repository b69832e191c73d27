#pragma once
// A reply as a column of blocks 10 points apart: headings, paragraphs,
// list items, quotes with their bar, code with its copy button and tables
// in a grid. Rebuilt only when the reply's text changes.

#include <string>

#include <QWidget>

#include "native/notch/view/TextBlock.h"
#include "native/notch/view/Theme.h"

class QVBoxLayout;

namespace mirel::notch {

class MarkdownReplyView final : public QWidget {
public:
    MarkdownReplyView(const Theme& theme, TextBlock::LinkOpener opener, QWidget* parent = nullptr);
    void setSource(const std::string& source);
    const std::string& source() const { return source_; }

private:
    QWidget* blockWidget(const struct MarkdownBlock& block);

    const Theme& theme_;
    TextBlock::LinkOpener opener_;
    QVBoxLayout* column_;
    std::string source_;
};

} // namespace mirel::notch

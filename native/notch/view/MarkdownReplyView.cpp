#include "native/notch/view/MarkdownReplyView.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <QClipboard>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "native/notch/Sentences.h"
#include "native/notch/view/Background.h"
#include "native/notch/view/BlockColumn.h"
#include "native/notch/view/IconButton.h"
#include "native/notch/view/MarkdownBlock.h"

namespace mirel::notch {
namespace {

// Splitting this much text takes well under a millisecond; longer texts
// are split on a pool thread.
constexpr std::size_t kSplitInPlaceBytes = 64 * 1024;
// Estimates are rough; no block is counted taller than this before it is
// measured, so a narrow width never adds up to an absurd column.
constexpr int kTallestEstimate = 1 << 16;

int codePoints(std::string_view text)
{
    return int(std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

using BlockShape = MarkdownReplyView::BlockShape;

// A reply's blocks and what their heights are estimated from, found in one
// pass, on whichever thread splits the reply.
struct SplitReply {
    std::vector<MarkdownBlock> blocks;
    std::vector<BlockShape> shapes;
};

SplitReply splitReply(std::string_view source)
{
    SplitReply split{MarkdownBlock::parse(source), {}};
    split.shapes.reserve(split.blocks.size());
    for (const MarkdownBlock& block : split.blocks) {
        split.shapes.push_back({codePoints(block.text), 1 + int(std::count(block.text.begin(), block.text.end(), '\n'))});
        if (auto* item = std::get_if<MarkdownBlock::List>(&block.kind))
            split.shapes.back().markerCharacters = codePoints(item->marker);
    }
    return split;
}

// A plain rounded panel behind code and tables.
class RoundedPanel final : public QWidget {
public:
    RoundedPanel(QColor fill, double radius, QWidget* parent = nullptr)
        : QWidget(parent)
        , fill_(fill)
        , radius_(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill_);
        painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
    }

private:
    QColor fill_;
    double radius_;
};

class Bar final : public QWidget {
public:
    Bar(QColor color, double width, bool horizontal, QWidget* parent = nullptr)
        : QWidget(parent)
        , color_(color)
    {
        if (horizontal)
            setFixedHeight(int(width));
        else
            setFixedWidth(int(width));
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color_); }

private:
    QColor color_;
};

QScrollArea* sidewaysScroller(QWidget* content)
{
    auto* scroller = new QScrollArea;
    scroller->setWidget(content);
    scroller->setWidgetResizable(false);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    styleScrollArea(scroller);
    content->adjustSize();
    scroller->setFixedHeight(content->sizeHint().height());
    return scroller;
}

} // namespace

MarkdownReplyView::MarkdownReplyView(const Theme& theme, TextBlock::LinkOpener opener, QWidget* parent)
    : QWidget(parent)
    , theme_(theme)
    , opener_(std::move(opener))
    , outer_(new QVBoxLayout(this))
{
    outer_->setContentsMargins(0, 0, 0, 0);
    outer_->setSpacing(0);
    auto measureOf = [](const QFont& font) {
        QFontMetricsF metrics(font);
        return TextMeasure{std::max(1.0, metrics.averageCharWidth()), std::max(1.0, metrics.height())};
    };
    body_ = measureOf(theme_.font(15));
    mono_ = measureOf(theme_.font(13, QFont::Normal, true));
    label_ = measureOf(theme_.font(11));
    for (int level = 1; level <= 6; ++level)
        headings_[level - 1] = measureOf(theme_.font(markdownHeadingSize(level), QFont::DemiBold));
}

void MarkdownReplyView::setSource(const std::string& source)
{
    if (sourceSet_ && source == source_)
        return;
    sourceSet_ = true;
    source_ = source;
    ++generation_;
    ready_ = false;
    blocks_.clear();
    shapes_.clear();
    delete column_;
    column_ = new BlockColumn(
        10, [this](std::size_t block) { return blockWidget(blocks_[block]); },
        [this](std::size_t block, int width) { return estimateHeight(block, width); });
    column_->onHeightChanged([this] {
        if (grown_)
            grown_();
    });
    outer_->addWidget(column_);
    if (source.size() <= kSplitInPlaceBytes) {
        auto split = splitReply(source);
        showBlocks(std::move(split.blocks), std::move(split.shapes));
        return;
    }
    runInBackground(
        this, [source] { return splitReply(source); },
        [this, generation = generation_](SplitReply split) {
            if (generation != generation_)
                return;
            showBlocks(std::move(split.blocks), std::move(split.shapes));
            if (grown_)
                grown_();
        });
}

void MarkdownReplyView::showBlocks(std::vector<MarkdownBlock> blocks, std::vector<BlockShape> shapes)
{
    blocks_ = std::move(blocks);
    shapes_ = std::move(shapes);
    ready_ = true;
    column_->setCount(blocks_.size());
}

int MarkdownReplyView::estimateHeight(std::size_t index, int width) const
{
    const MarkdownBlock& block = blocks_[index];
    const BlockShape& shape = shapes_[index];
    // Lines of text wrapped at `room`, counted from the font's average
    // character: a block is measured for real once it comes near the view.
    auto wrapped = [&](const TextMeasure& font, double room) {
        double lines = std::max(1.0, std::ceil(shape.characters * font.averageWidth / std::max(room, 1.0)));
        return lines * font.lineHeight;
    };
    double height = 0;
    if (auto* heading = std::get_if<MarkdownBlock::Heading>(&block.kind)) {
        height = 4 + wrapped(headings_[std::clamp(heading->level, 1, 6) - 1], width);
    } else if (std::holds_alternative<MarkdownBlock::List>(block.kind)) {
        // The marker is set in the body's font.
        height = wrapped(body_, width - 8 - shape.markerCharacters * body_.averageWidth);
    } else if (std::holds_alternative<MarkdownBlock::Quote>(block.kind)) {
        height = wrapped(body_, width - 13);
    } else if (std::holds_alternative<MarkdownBlock::Code>(block.kind)) {
        height = 12 + std::max(20.0, label_.lineHeight) + 8 + shape.lines * mono_.lineHeight + 12;
    } else if (std::holds_alternative<MarkdownBlock::Rule>(block.kind)) {
        height = 1;
    } else if (std::holds_alternative<MarkdownBlock::Table>(block.kind)) {
        // A row a line, 10 apart, the header's rule among them, in 10 of margin.
        height = 20 + shape.lines * (body_.lineHeight + 10) + 1;
    } else {
        height = wrapped(body_, width);
    }
    return int(std::min(double(kTallestEstimate), std::ceil(height)));
}

QWidget* MarkdownReplyView::blockWidget(const MarkdownBlock& block)
{
    const double base = 15;
    TextBlock::Style body{theme_.font(base), theme_.primary};
    TextBlock::Style secondary{theme_.font(base), theme_.secondary};

    if (auto* heading = std::get_if<MarkdownBlock::Heading>(&block.kind)) {
        auto* holder = new QWidget;
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 4, 0, 0);
        layout->addWidget(new TextBlock(block.text,
            {theme_.font(markdownHeadingSize(heading->level), QFont::DemiBold), theme_.primary}, theme_, opener_));
        return holder;
    }
    if (auto* item = std::get_if<MarkdownBlock::List>(&block.kind)) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        TextBlock::Style marker = secondary;
        marker.inlineMarkdown = false;
        marker.wrap = false;
        layout->addWidget(new TextBlock(item->marker, marker, theme_, opener_), 0, Qt::AlignTop);
        layout->addWidget(new TextBlock(block.text, body, theme_, opener_), 1, Qt::AlignTop);
        return row;
    }
    if (std::holds_alternative<MarkdownBlock::Quote>(block.kind)) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(10);
        layout->addWidget(new Bar(theme_.secondary, 3, false));
        layout->addWidget(new TextBlock(block.text, secondary, theme_, opener_), 1, Qt::AlignTop);
        return row;
    }
    if (auto* code = std::get_if<MarkdownBlock::Code>(&block.kind)) {
        auto* panel = new RoundedPanel(QColor::fromRgbF(0.12f, 0.12f, 0.12f), theme_.codeRadius);
        auto* layout = new QVBoxLayout(panel);
        layout->setContentsMargins(12, 12, 12, 12);
        layout->setSpacing(8);
        auto* header = new QHBoxLayout;
        TextBlock::Style label{theme_.font(11), theme_.secondary, false, false};
        header->addWidget(new TextBlock(code->language.empty() ? sentences::kCodeHeading : code->language, label,
            theme_, opener_));
        header->addStretch(1);
        auto* copy = new IconButton({.icon = LineIcon::Copy, .frame = 20, .iconSize = 13, .stroke = 1.4}, theme_);
        copy->setToolTip(QString::fromUtf8(sentences::kCopyCode));
        copy->setAccessibleName(QString::fromUtf8(sentences::kCopyCode));
        std::string text = block.text;
        QObject::connect(copy, &QAbstractButton::clicked, copy,
            [text] { QGuiApplication::clipboard()->setText(QString::fromStdString(text)); });
        header->addWidget(copy);
        layout->addLayout(header);
        TextBlock::Style mono{theme_.font(13, QFont::Normal, true), theme_.primary, false, false};
        layout->addWidget(sidewaysScroller(new TextBlock(block.text, mono, theme_, opener_)));
        return panel;
    }
    if (std::holds_alternative<MarkdownBlock::Rule>(block.kind))
        return new Bar(QColor(255, 255, 255, 40), 1, true);
    if (std::holds_alternative<MarkdownBlock::Table>(block.kind)) {
        auto* grid = new QWidget;
        auto* layout = new QGridLayout(grid);
        layout->setContentsMargins(10, 10, 10, 10);
        layout->setHorizontalSpacing(16);
        layout->setVerticalSpacing(10);
        int row = 0;
        std::size_t start = 0;
        bool header = true;
        while (start <= block.text.size()) {
            std::size_t end = block.text.find('\n', start);
            std::string line = block.text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            int column = 0;
            for (const auto& cell : markdownTableCells(line)) {
                TextBlock::Style style{theme_.font(base, header ? QFont::DemiBold : QFont::Normal), theme_.primary};
                auto* text = new TextBlock(cell, style, theme_, opener_);
                text->setMaximumWidth(240);
                layout->addWidget(text, row, column++, Qt::AlignTop | Qt::AlignLeft);
            }
            ++row;
            if (header) {
                layout->addWidget(new Bar(QColor(255, 255, 255, 40), 1, true), row++, 0, 1, qMax(1, column));
                header = false;
            }
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        auto* panel = new RoundedPanel(QColor::fromRgbF(0.1f, 0.1f, 0.1f), theme_.codeRadius);
        auto* outer = new QVBoxLayout(panel);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(sidewaysScroller(grid));
        return panel;
    }
    return new TextBlock(block.text, body, theme_, opener_);
}

} // namespace mirel::notch

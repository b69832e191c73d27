#include "native/notch/view/MarkdownReplyView.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <QClipboard>
#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <malloc.h>

#include "native/notch/Sentences.h"
#include "native/notch/view/Background.h"
#include "native/notch/view/BlockColumn.h"
#include "native/notch/view/IconButton.h"
#include "native/notch/view/MarkdownBlock.h"
#include "native/notch/view/MarkdownInline.h"
#include "native/notch/view/ReplyMetrics.h"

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
using Split = MarkdownReplyView::Split;

// The text a segment shows, as its estimate counts it.
std::string_view segmentText(const MarkdownBlock& block, const ReplySegment& segment, std::string& joined)
{
    if (segment.spans.empty())
        return std::string_view(block.text).substr(segment.begin, segment.end - segment.begin);
    joined.clear();
    for (const InlineSpan& span : segment.spans)
        joined += span.text;
    return joined;
}

Split splitReply(std::string_view source)
{
    Split split{MarkdownBlock::parse(source), {}, {}};
    split.segments = cutIntoSegments(split.blocks);
    split.shapes.reserve(split.segments.size());
    std::string joined;
    for (const ReplySegment& segment : split.segments) {
        const MarkdownBlock& block = split.blocks[segment.block];
        std::string_view text = segmentText(block, segment, joined);
        split.shapes.push_back({codePoints(text), 1 + int(std::count(text.begin(), text.end(), '\n'))});
        if (auto* item = std::get_if<MarkdownBlock::List>(&block.kind))
            split.shapes.back().markerCharacters = codePoints(item->marker);
    }
    return split;
}

// A plain rounded panel behind code and tables. The segments of a long
// block join into one panel: only its first rounds its top corners, only
// its last its bottom ones.
class RoundedPanel final : public QWidget {
public:
    RoundedPanel(QColor fill, double radius, const ReplySegment& segment, QWidget* parent = nullptr)
        : QWidget(parent)
        , fill_(fill)
        , radius_(radius)
        , roundTop_(segment.first)
        , roundBottom_(segment.last)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill_);
        // The corners a segment does not round lie outside it.
        QRectF shape = QRectF(rect()).adjusted(0, roundTop_ ? 0 : -radius_, 0, roundBottom_ ? 0 : radius_);
        painter.drawRoundedRect(shape, radius_, radius_);
    }

private:
    QColor fill_;
    double radius_;
    bool roundTop_;
    bool roundBottom_;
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

// Code or a table wider than the card, scrolled sideways. The scroll bar
// shows only when the content is wider than the area, and then has room of
// its own below the content: over it, it would hide the last line. The
// content keeps its natural size, taken again when its layout changes, so
// the area's height never depends on when it was last resized. The segments
// of a long block scroll together, and only the last shows the bar (one in
// every segment would stripe the code); a wheel scrolls any of them.
} // namespace

// The sideways offset the segments of one block share.
class SidewaysGroup {
public:
    void join(QScrollBar* bar)
    {
        std::erase_if(bars_, [](const QPointer<QScrollBar>& b) { return !b; });
        bars_.push_back(bar);
        // A segment made later opens where the others are (once it knows its range).
        QObject::connect(bar, &QScrollBar::rangeChanged, bar, [this, bar] { bar->setValue(value_); });
        QObject::connect(bar, &QScrollBar::valueChanged, bar, [this](int value) {
            if (moving_)
                return;
            moving_ = true;
            value_ = value;
            for (QScrollBar* other : bars_) {
                if (other)
                    other->setValue(value);
            }
            moving_ = false;
        });
    }

private:
    std::vector<QPointer<QScrollBar>> bars_;
    int value_ = 0;
    bool moving_ = false;
};

namespace {

class SidewaysScroller final : public QScrollArea {
public:
    SidewaysScroller(QWidget* content, const ReplySegment& segment, std::shared_ptr<SidewaysGroup> group)
        : showsBar_(segment.last)
        , group_(std::move(group))
    {
        setWidget(content);
        setWidgetResizable(false);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(showsBar_ ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        styleScrollArea(this);
        if (group_)
            group_->join(horizontalScrollBar());
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        fitContent();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        return showsBar_ && content_.width() > width ? content_.height() + horizontalScrollBar()->sizeHint().height()
                                                     : content_.height();
    }
    QSize sizeHint() const override { return {content_.width(), heightForWidth(content_.width())}; }
    QSize minimumSizeHint() const override { return {0, content_.height()}; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            fitContent();
        return QScrollArea::eventFilter(watched, event);
    }

private:
    void fitContent()
    {
        QWidget* content = widget();
        int width = content->sizeHint().width();
        QSize natural(width, viewHeightAt(content, width));
        if (natural == content_)
            return;
        content_ = natural;
        content->resize(natural);
        updateGeometry();
    }

    bool showsBar_;
    std::shared_ptr<SidewaysGroup> group_;
    QSize content_;
};

} // namespace

MarkdownReplyView::MarkdownReplyView(const Theme& theme, TextBlock::LinkOpener opener, QWidget* parent)
    : QWidget(parent)
    , theme_(theme)
    , opener_(std::move(opener))
    , outer_(new QVBoxLayout(this))
{
    outer_->setContentsMargins(0, 0, 0, 0);
    outer_->setSpacing(0);
    giveBackMemory_.setSingleShot(true);
    giveBackMemory_.setInterval(200);
    QObject::connect(&giveBackMemory_, &QTimer::timeout, [] { ::malloc_trim(0); });
    auto measureOf = [](const QFont& font) {
        QFontMetricsF metrics(font);
        return TextMeasure{std::max(1.0, metrics.averageCharWidth()), std::max(1.0, metrics.height())};
    };
    body_ = measureOf(theme_.font(theme_.bodySize));
    mono_ = measureOf(theme_.font(theme_.calloutSize, QFont::Normal, true));
    label_ = measureOf(theme_.font(theme_.captionSize));
    for (int level = 1; level <= 6; ++level)
        headings_[level - 1] = measureOf(theme_.font(markdownHeadingSize(level), QFont::DemiBold));
}

void MarkdownReplyView::setSource(const std::string& source)
{
    if (sourceSet_ && source == source_)
        return;
    sourceSet_ = true;
    // A long reply leaves the heap full of freed small segments (its spans,
    // its views' documents), which the C library keeps unless asked: a
    // moment after it is gone (its views are let go on later turns of the
    // loop), the memory goes back to the system.
    if (source_.size() > kSplitInPlaceBytes)
        giveBackMemory_.start();
    source_ = source;
    ++generation_;
    ready_ = false;
    blocks_.clear();
    segments_.clear();
    shapes_.clear();
    wholeBlocks_.clear();
    sidewaysGroups_.clear();
    tableColumns_.clear();
    delete column_;
    column_ = new BlockColumn(
        [this](std::size_t segment) { return segments_[segment].first ? ReplyMetrics::blockGap : 0; },
        [this](std::size_t segment) { return segmentWidget(segments_[segment]); },
        [this](std::size_t segment, int width) { return estimateHeight(segment, width); });
    column_->onHeightChanged([this] {
        if (grown_)
            grown_();
    });
    outer_->addWidget(column_);
    if (source.size() <= kSplitInPlaceBytes) {
        showBlocks(splitReply(source));
        return;
    }
    runInBackground(
        this, [source] { return splitReply(source); },
        [this, generation = generation_](Split split) {
            if (generation != generation_)
                return;
            showBlocks(std::move(split));
            if (grown_)
                grown_();
        });
}

void MarkdownReplyView::showBlocks(Split split)
{
    blocks_ = std::move(split.blocks);
    segments_ = std::move(split.segments);
    shapes_ = std::move(split.shapes);
    ready_ = true;
    column_->setCount(segments_.size());
}

int MarkdownReplyView::estimateHeight(std::size_t index, int width) const
{
    const ReplySegment& segment = segments_[index];
    const MarkdownBlock& block = blocks_[segment.block];
    const BlockShape& shape = shapes_[index];
    // Lines of text wrapped at `room`, counted from the font's average
    // character: a segment is measured for real once it comes near the view.
    auto wrapped = [&](const TextMeasure& font, double room) {
        double lines = std::max(1.0, std::ceil(shape.characters * font.averageWidth / std::max(room, 1.0)));
        return lines * font.lineHeight;
    };
    // Room a panel has at its top and bottom, only where its block starts or ends.
    auto ends = [&](double top, double bottom) { return (segment.first ? top : 0) + (segment.last ? bottom : 0); };
    using M = ReplyMetrics;
    double height = 0;
    if (auto* heading = std::get_if<MarkdownBlock::Heading>(&block.kind)) {
        height = ends(M::headingTop, 0) + wrapped(headings_[std::clamp(heading->level, 1, 6) - 1], width);
    } else if (std::holds_alternative<MarkdownBlock::List>(block.kind)) {
        // The marker is set in the body's font.
        height = wrapped(body_, width - M::listMarkerGap - shape.markerCharacters * body_.averageWidth);
    } else if (std::holds_alternative<MarkdownBlock::Quote>(block.kind)) {
        height = wrapped(body_, width - M::quoteIndent);
    } else if (std::holds_alternative<MarkdownBlock::Code>(block.kind)) {
        height = ends(M::codePadding + std::max(double(M::codeCopyFrame), label_.lineHeight) + M::codeHeaderGap,
                     M::codePadding)
            + shape.lines * mono_.lineHeight;
    } else if (std::holds_alternative<MarkdownBlock::Rule>(block.kind)) {
        height = M::ruleThickness;
    } else if (std::holds_alternative<MarkdownBlock::Table>(block.kind)) {
        // A row a line, the header's rule among them, in the panel's padding.
        height = ends(M::tablePadding + M::ruleThickness, M::tablePadding)
            + shape.lines * (body_.lineHeight + M::tableRowGap);
    } else {
        height = wrapped(body_, width);
    }
    return int(std::min(double(kTallestEstimate), std::ceil(height)));
}

std::shared_ptr<SidewaysGroup> MarkdownReplyView::sidewaysGroup(std::size_t index)
{
    auto& group = sidewaysGroups_[index];
    if (!group)
        group = std::make_shared<SidewaysGroup>();
    return group;
}

std::shared_ptr<TextBlock::WholeBlock> MarkdownReplyView::wholeBlock(std::size_t index)
{
    auto& whole = wholeBlocks_[index];
    if (whole)
        return whole;
    whole = std::make_shared<TextBlock::WholeBlock>();
    // Read when copied, from the block: most of its segments have no view.
    whole->text = [this, index, generation = generation_] {
        if (generation != generation_)
            return QString();
        const MarkdownBlock& block = blocks_[index];
        if (std::holds_alternative<MarkdownBlock::Code>(block.kind))
            return QString::fromStdString(block.text);
        std::string shown;
        for (const InlineSpan& span : parseInlineMarkdown(block.text))
            shown += span.text;
        return QString::fromStdString(shown);
    };
    return whole;
}

QWidget* MarkdownReplyView::segmentWidget(const ReplySegment& segment)
{
    const MarkdownBlock& block = blocks_[segment.block];
    using M = ReplyMetrics;
    TextBlock::Style body{theme_.font(theme_.bodySize), theme_.primary};
    TextBlock::Style secondary{theme_.font(theme_.bodySize), theme_.secondary};
    // The segment's text: the block's own, or the part of its spans it holds.
    auto text = [&](const TextBlock::Style& style) {
        if (!segment.cut())
            return new TextBlock(block.text, style, theme_, opener_);
        auto* view = new TextBlock(segment.spans, style, theme_, opener_);
        view->joinWholeBlock(wholeBlock(segment.block));
        return view;
    };

    if (auto* heading = std::get_if<MarkdownBlock::Heading>(&block.kind)) {
        auto* holder = new QWidget;
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, segment.first ? M::headingTop : 0, 0, 0);
        layout->addWidget(text({theme_.font(markdownHeadingSize(heading->level), QFont::DemiBold), theme_.primary}));
        return holder;
    }
    if (auto* item = std::get_if<MarkdownBlock::List>(&block.kind)) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(M::listMarkerGap);
        TextBlock::Style markerStyle = secondary;
        markerStyle.inlineMarkdown = false;
        markerStyle.wrap = false;
        auto* marker = new TextBlock(item->marker, markerStyle, theme_, opener_);
        layout->addWidget(marker, 0, Qt::AlignTop);
        layout->addWidget(text(body), 1, Qt::AlignTop);
        if (!segment.first) {
            // The item's later segments line up with its text, under no marker.
            QSizePolicy kept = marker->sizePolicy();
            kept.setRetainSizeWhenHidden(true);
            marker->setSizePolicy(kept);
            marker->hide();
        }
        return row;
    }
    if (std::holds_alternative<MarkdownBlock::Quote>(block.kind)) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(M::quoteGap);
        layout->addWidget(new Bar(theme_.secondary, M::quoteBar, false));
        layout->addWidget(text(secondary), 1, Qt::AlignTop);
        return row;
    }
    if (auto* code = std::get_if<MarkdownBlock::Code>(&block.kind)) {
        auto* panel = new RoundedPanel(theme_.codeFill, theme_.codeRadius, segment);
        auto* layout = new QVBoxLayout(panel);
        layout->setContentsMargins(M::codePadding, segment.first ? M::codePadding : 0, M::codePadding,
            segment.last ? M::codePadding : 0);
        layout->setSpacing(M::codeHeaderGap);
        if (segment.first) {
            auto* header = new QHBoxLayout;
            TextBlock::Style label{theme_.font(theme_.captionSize), theme_.secondary, false, false};
            header->addWidget(new TextBlock(code->language.empty() ? sentences::kCodeHeading : code->language, label,
                theme_, opener_));
            header->addStretch(1);
            auto* copy = new IconButton(
                {.icon = LineIcon::Copy, .frame = M::codeCopyFrame, .iconSize = 13, .stroke = 1.4}, theme_);
            copy->setToolTip(QString::fromUtf8(sentences::kCopyCode));
            copy->setAccessibleName(QString::fromUtf8(sentences::kCopyCode));
            std::string all = block.text;
            QObject::connect(copy, &QAbstractButton::clicked, copy,
                [all] { QGuiApplication::clipboard()->setText(QString::fromStdString(all)); });
            header->addWidget(copy);
            layout->addLayout(header);
        }
        TextBlock::Style mono{theme_.font(theme_.calloutSize, QFont::Normal, true), theme_.primary, false, false};
        auto* lines = new TextBlock(block.text.substr(segment.begin, segment.end - segment.begin), mono, theme_, opener_);
        if (segment.cut())
            lines->joinWholeBlock(wholeBlock(segment.block));
        layout->addWidget(new SidewaysScroller(lines, segment, segment.cut() ? sidewaysGroup(segment.block) : nullptr));
        return panel;
    }
    if (std::holds_alternative<MarkdownBlock::Rule>(block.kind))
        return new Bar(theme_.rule, M::ruleThickness, true);
    if (std::holds_alternative<MarkdownBlock::Table>(block.kind))
        return tableWidget(segment);
    return text(body);
}

const std::vector<int>& MarkdownReplyView::tableColumns(std::size_t index)
{
    auto& widths = tableColumns_[index];
    if (!widths.empty())
        return widths;
    std::string_view text = blocks_[index].text;
    for (std::size_t row = 0, start = 0; row < kSegmentRows && start <= text.size(); ++row) {
        std::size_t end = std::min(text.find('\n', start), text.size());
        QFontMetrics metrics(theme_.font(theme_.bodySize, row == 0 ? QFont::DemiBold : QFont::Normal));
        auto cells = markdownTableCells(text.substr(start, end - start));
        widths.resize(std::max(widths.size(), cells.size()), 0);
        for (std::size_t column = 0; column < cells.size(); ++column) {
            std::string shown;
            for (const InlineSpan& span : parseInlineMarkdown(cells[column].substr(0, kSegmentBytes)))
                shown += span.text;
            widths[column] = std::max(widths[column],
                std::min(ReplyMetrics::tableCellWidth, metrics.horizontalAdvance(QString::fromStdString(shown)) + 2));
        }
        start = end + 1;
    }
    if (widths.empty())
        widths.push_back(ReplyMetrics::tableCellWidth);
    return widths;
}

QWidget* MarkdownReplyView::tableWidget(const ReplySegment& segment)
{
    const MarkdownBlock& block = blocks_[segment.block];
    using M = ReplyMetrics;
    auto* grid = new QWidget;
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(M::tablePadding, segment.first ? M::tablePadding : 0, M::tablePadding,
        segment.last ? M::tablePadding : 0);
    layout->setHorizontalSpacing(M::tableColumnGap);
    layout->setVerticalSpacing(M::tableRowGap);
    // A table in segments has the columns its first rows give it, in every
    // segment; a cell longer than a segment shows its start.
    const std::vector<int>* widths = segment.cut() ? &tableColumns(segment.block) : nullptr;
    std::string_view rows = std::string_view(block.text).substr(segment.begin, segment.end - segment.begin);
    int row = 0;
    std::size_t start = 0;
    bool header = segment.first;
    while (start <= rows.size()) {
        std::size_t end = rows.find('\n', start);
        std::string_view line = rows.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        int column = 0;
        for (auto& cell : markdownTableCells(line)) {
            if (cell.size() > kSegmentBytes)
                cell = cell.substr(0, segmentEnd(cell, 0, kSegmentBytes)) + "…";
            TextBlock::Style style{
                theme_.font(theme_.bodySize, header ? QFont::DemiBold : QFont::Normal), theme_.primary};
            auto* text = new TextBlock(cell, style, theme_, opener_);
            text->setMaximumWidth(M::tableCellWidth);
            if (widths)
                text->setFixedWidth(
                    std::size_t(column) < widths->size() ? (*widths)[std::size_t(column)] : M::tableCellWidth);
            layout->addWidget(text, row, column++, Qt::AlignTop | Qt::AlignLeft);
        }
        ++row;
        if (header) {
            layout->addWidget(new Bar(theme_.rule, M::ruleThickness, true), row++, 0, 1, qMax(1, column));
            header = false;
        }
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    auto* panel = new RoundedPanel(theme_.tableFill, theme_.codeRadius, segment);
    auto* outer = new QVBoxLayout(panel);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new SidewaysScroller(grid, segment, segment.cut() ? sidewaysGroup(segment.block) : nullptr));
    return panel;
}

} // namespace mirel::notch

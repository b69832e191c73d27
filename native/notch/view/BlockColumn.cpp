#include "native/notch/view/BlockColumn.h"

#include <algorithm>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWidgetItem>

namespace mirel::notch {
namespace {

// Widths a block keeps its measured height at: the card's width with and
// without its scroll bar, and the odd width a layout asks about on the way.
constexpr std::size_t kKeptWidthsPerBlock = 4;
constexpr std::size_t kKeptTotals = 8;
// Passes that place the blocks again after measuring moved them: a block's
// measure can move the ones below it, which may bring others near.
constexpr int kTopsRounds = 4;
constexpr int kArrangeRounds = 8;

// Keeps `height` as the one for `width` among a few recent widths.
void remember(std::vector<std::pair<int, int>>& heights, int width, int height)
{
    auto known = std::find_if(heights.begin(), heights.end(), [&](const auto& h) { return h.first == width; });
    if (known != heights.end()) {
        known->second = height;
        return;
    }
    if (heights.size() == kKeptTotals)
        heights.erase(heights.begin());
    heights.emplace_back(width, height);
}
// The reply's head is measured exactly, whatever its width: it is what
// shows first, and the card takes its height from it up to its largest.
constexpr int kHeadHeight = 480;
// Views are made this far beyond the visible part, so a scroll step finds
// them ready, and let go only this much farther still.
constexpr int kMakeAhead = 120;
constexpr int kKeepAhead = 960;
// A view just made waits here, out of sight, until it is placed.
constexpr int kParkedTop = -(1 << 20);

} // namespace

int viewHeightAt(QWidget* view, int width)
{
    QWidgetItem item(view);
    int height = item.hasHeightForWidth() ? item.heightForWidth(width) : item.sizeHint().height();
    return std::max(0, height);
}

BlockColumn::BlockColumn(SpacingAbove spacing, MakeView make, EstimateHeight estimate, QWidget* parent)
    : QWidget(parent)
    , spacing_(std::move(spacing))
    , make_(std::move(make))
    , estimate_(std::move(estimate))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void BlockColumn::setCount(std::size_t count)
{
    for (Block& block : blocks_)
        delete block.view;
    blocks_.assign(count, Block{});
    totals_.clear();
    told_.clear();
    topsWidth_ = -1;
    updateGeometry();
    arrange();
}

std::size_t BlockColumn::viewCount() const
{
    return std::size_t(std::count_if(blocks_.begin(), blocks_.end(), [](const Block& b) { return b.view; }));
}

QWidget* BlockColumn::viewOf(std::size_t index) const
{
    Block& block = blocks_[index];
    if (!block.view) {
        block.view = make_(index);
        block.view->setParent(const_cast<BlockColumn*>(this));
        // Shown at once, since a layout counts only shown widgets; out of
        // sight until it is placed.
        block.view->move(0, kParkedTop);
        block.view->show();
    }
    return block.view;
}

int BlockColumn::measure(std::size_t index, int width) const
{
    int before = heightAt(index, width, false);
    int height = viewHeightAt(viewOf(index), width);
    auto& measured = blocks_[index].measured;
    std::erase_if(measured, [&](const auto& m) { return m.first == width; });
    if (measured.size() == kKeptWidthsPerBlock)
        measured.erase(measured.begin());
    measured.emplace_back(width, height);
    if (height != before) {
        // What was added up at this width no longer holds.
        std::erase_if(totals_, [&](const auto& t) { return t.first == width; });
        if (topsWidth_ == width)
            topsWidth_ = -1;
    }
    return height;
}

int BlockColumn::heightAt(std::size_t index, int width, bool measureView) const
{
    for (const auto& [known, height] : blocks_[index].measured) {
        if (known == width)
            return height;
    }
    if (measureView && blocks_[index].view)
        return measure(index, width);
    return estimate_(index, width);
}

void BlockColumn::forget(std::size_t index) const
{
    Block& block = blocks_[index];
    block.view->hide();
    // Later: the view may be inside one of its own events.
    block.view->deleteLater();
    block.view = nullptr;
}

void BlockColumn::tellChangedHeight()
{
    // Only a height a layout was told, at the width the column has now, is
    // worth telling about: heights at other widths are measured afresh when
    // asked, and a height nobody has seen changes nothing.
    const int width = this->width();
    auto told = std::find_if(told_.begin(), told_.end(), [&](const auto& t) { return t.first == width; });
    if (told == told_.end() || blocks_.empty())
        return;
    const std::vector<int>& top = tops();
    int total = top.back() + heightAt(blocks_.size() - 1, width);
    if (total == told->second)
        return;
    told->second = total;
    if (heightChangeQueued_)
        return;
    heightChangeQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        heightChangeQueued_ = false;
        updateGeometry();
        if (heightChanged_)
            heightChanged_();
    });
}

int BlockColumn::heightForWidth(int width) const
{
    for (const auto& [known, total] : totals_) {
        if (known == width) {
            remember(told_, width, total);
            return total;
        }
    }
    int total = 0;
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        bool inHead = total < kHeadHeight;
        total += spacingAbove(i) + (inHead ? measure(i, width) : heightAt(i, width));
    }
    if (totals_.size() == kKeptTotals)
        totals_.erase(totals_.begin());
    totals_.emplace_back(width, total);
    remember(told_, width, total);
    return total;
}

QSize BlockColumn::sizeHint() const
{
    int width = this->width() > 0 ? this->width() : 300;
    return {width, heightForWidth(width)};
}

QSize BlockColumn::minimumSizeHint() const
{
    // No narrower width than the one given: at a width of a few points
    // every block would be laid out a character a line.
    return {0, width() > 0 ? heightForWidth(width()) : 0};
}

const std::vector<int>& BlockColumn::tops() const
{
    int width = this->width();
    if (topsWidth_ == width && tops_.size() == blocks_.size())
        return tops_;
    // Measuring a view may change its height, which starts the count again.
    for (int round = 0; round < kTopsRounds; ++round) {
        tops_.resize(blocks_.size());
        topsWidth_ = width;
        int top = 0;
        for (std::size_t i = 0; i < blocks_.size(); ++i) {
            top += spacingAbove(i);
            tops_[i] = top;
            top += heightAt(i, width);
        }
        if (topsWidth_ == width)
            break;
    }
    topsWidth_ = width;
    return tops_;
}

QRect BlockColumn::shownPart() const
{
    if (!isVisible())
        return {};
    QRect shown = rect();
    QPoint offset;
    const QWidget* child = this;
    for (const QWidget* parent = parentWidget(); parent; parent = parent->parentWidget()) {
        offset += child->pos();
        shown &= parent->rect().translated(-offset);
        if (parent->isWindow())
            break;
        child = parent;
    }
    return shown;
}

void BlockColumn::watchScrollArea()
{
    if (scrollArea_)
        return;
    for (QWidget* parent = parentWidget(); parent; parent = parent->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(parent);
        if (!area || !area->viewport()->isAncestorOf(this))
            continue;
        scrollArea_ = area;
        area->viewport()->installEventFilter(this);
        QScrollBar* bar = area->verticalScrollBar();
        connect(bar, &QScrollBar::valueChanged, this, [this] { arrange(); });
        connect(bar, &QScrollBar::rangeChanged, this, [this] {
            if (owedScroll_ != 0)
                arrange();
        });
        return;
    }
}

void BlockColumn::arrange()
{
    if (arranging_ || width() <= 0)
        return;
    arranging_ = true;
    watchScrollArea();
    const int width = this->width();
    QRect shown = shownPart();
    int from = shown.top() - kMakeAhead;
    int to = shown.bottom() + kMakeAhead;

    // Views for the blocks near what shows; measuring them moves the
    // blocks below, which may bring more of them near.
    int shift = 0;
    for (int round = 0; round < kArrangeRounds && !shown.isEmpty(); ++round) {
        const std::vector<int>& before = tops();
        auto firstAfter = [&](int y) { return std::size_t(std::upper_bound(before.begin(), before.end(), y) - before.begin()); };
        std::size_t anchor = std::max<std::size_t>(firstAfter(shown.top()), 1) - 1;
        int anchorTop = before.empty() ? 0 : before[anchor];
        std::size_t first = std::max<std::size_t>(firstAfter(from), 1) - 1;
        bool made = false;
        for (std::size_t i = first; i < blocks_.size() && before[i] <= to; ++i) {
            if (!blocks_[i].view) {
                measure(i, width);
                made = true;
            }
        }
        if (!made)
            break;
        // Blocks above the one at the top of what shows changed height: the
        // text being read moved by as much, and the view follows it.
        const std::vector<int>& after = tops();
        int moved = after.empty() ? 0 : after[anchor] - anchorTop;
        shift += moved;
        shown.translate(0, moved);
        from += moved;
        to += moved;
    }

    const std::vector<int>& top = tops();
    QWidget* focused = QApplication::focusWidget();
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        Block& block = blocks_[i];
        if (!block.view)
            continue;
        int height = heightAt(i, width);
        bool near = !shown.isEmpty() && top[i] + height >= from - kKeepAhead && top[i] <= to + kKeepAhead;
        if (!near && !(focused && block.view->isAncestorOf(focused)) && block.view != focused) {
            forget(i);
            continue;
        }
        block.view->setGeometry(0, top[i], width, height);
    }
    // Shown views asked for a layout pass; they are measured and placed.
    QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);

    owedScroll_ += shift;
    if (owedScroll_ != 0 && scrollArea_) {
        QScrollBar* bar = scrollArea_->verticalScrollBar();
        int wanted = bar->value() + owedScroll_;
        // Until the range has grown with the column, part of it stays owed.
        int possible = std::clamp(wanted, bar->minimum(), bar->maximum());
        owedScroll_ = wanted - possible;
        bar->setValue(possible);
    } else if (!scrollArea_) {
        owedScroll_ = 0;
    }
    arranging_ = false;
    tellChangedHeight();
}

void BlockColumn::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void BlockColumn::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    arrange();
}

bool BlockColumn::eventFilter(QObject* watched, QEvent* event)
{
    // The scroll area's viewport grew or shrank: more or less shows.
    if (scrollArea_ && watched == scrollArea_->viewport() && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, [this] { arrange(); });
    return QWidget::eventFilter(watched, event);
}

bool BlockColumn::event(QEvent* event)
{
    // A view's size changed on its own: measure the views again.
    if (event->type() == QEvent::LayoutRequest) {
        const int width = this->width();
        for (std::size_t i = 0; width > 0 && i < blocks_.size(); ++i) {
            if (!blocks_[i].view)
                continue;
            // Other widths are measured again when asked; this one now,
            // against what it was, so only a real change is told.
            std::erase_if(blocks_[i].measured, [&](const auto& m) { return m.first != width; });
            measure(i, width);
        }
        // Totals at other widths held what the views measured there before.
        std::erase_if(totals_, [&](const auto& t) { return t.first != width; });
        arrange();
        return true;
    }
    return QWidget::event(event);
}

} // namespace mirel::notch

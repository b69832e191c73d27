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
// Widths the column keeps the total it told a layout at, oldest let go.
constexpr std::size_t kKeptAnswers = 8;
// Passes of one layout pass that make views: measuring a new view moves the
// blocks below it, which may bring others near (or into the head). What is
// left after these waits for the next layout pass.
constexpr int kMakeRounds = 8;
// The reply's head is measured exactly, whatever its width: it is what
// shows first, and the card takes its height from it up to its largest.
constexpr int kHeadHeight = 480;
// Whether a block belongs to the head when the blocks above it end at `above`.
bool inHead(int above)
{
    return above < kHeadHeight;
}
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
    answers_.clear();
    tops_.reset();
    updateGeometry();
    arrange();
}

std::size_t BlockColumn::viewCount() const
{
    return std::size_t(std::count_if(blocks_.begin(), blocks_.end(), [](const Block& b) { return b.view; }));
}

void BlockColumn::makeView(std::size_t index)
{
    Block& block = blocks_[index];
    block.view = make_(index);
    block.view->setParent(this);
    // Shown at once, since a layout counts only shown widgets; out of
    // sight until it is placed.
    block.view->move(0, kParkedTop);
    block.view->show();
    // Where the block was counted at its estimate, its view now counts.
    for (Answer& answer : answers_) {
        if (!measuredAt(index, answer.width))
            answer.current = false;
    }
}

void BlockColumn::measure(std::size_t index, int width)
{
    // What the block counted at before, as when it had no view.
    int before = measuredAt(index, width).value_or(estimate_(index, width));
    int height = viewHeightAt(blocks_[index].view, width);
    auto& measured = blocks_[index].measured;
    std::erase_if(measured, [&](const auto& m) { return m.first == width; });
    if (measured.size() == kKeptWidthsPerBlock)
        measured.erase(measured.begin());
    measured.emplace_back(width, height);
    if (height == before)
        return;
    // What was added up at this width no longer holds.
    if (Answer* answer = answerAt(width))
        answer->current = false;
    if (tops_ && tops_->width == width)
        tops_.reset();
}

std::optional<int> BlockColumn::measuredAt(std::size_t index, int width) const
{
    for (const auto& [known, height] : blocks_[index].measured) {
        if (known == width)
            return height;
    }
    return std::nullopt;
}

int BlockColumn::heightAt(std::size_t index, int width) const
{
    if (std::optional<int> measured = measuredAt(index, width))
        return *measured;
    if (QWidget* view = blocks_[index].view)
        return viewHeightAt(view, width);
    return estimate_(index, width);
}

void BlockColumn::forget(std::size_t index)
{
    Block& block = blocks_[index];
    block.view->hide();
    // Later: the view may be inside one of its own events.
    block.view->deleteLater();
    block.view = nullptr;
}

BlockColumn::Answer* BlockColumn::answerAt(int width) const
{
    auto answer = std::find_if(answers_.begin(), answers_.end(), [&](const Answer& a) { return a.width == width; });
    return answer == answers_.end() ? nullptr : &*answer;
}

BlockColumn::Answer BlockColumn::addUp(int width) const
{
    Answer answer{.width = width};
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        if (inHead(answer.total) && !blocks_[i].view && !measuredAt(i, width))
            answer.headEstimated = true;
        answer.total += spacingAbove(i) + heightAt(i, width);
    }
    return answer;
}

void BlockColumn::tellChangedHeight()
{
    // Only a height a layout was told, at the width the column has now, is
    // worth telling about: heights at other widths are measured afresh when
    // asked, and a height nobody has seen changes nothing.
    const int width = this->width();
    Answer* told = answerAt(width);
    if (!told || blocks_.empty())
        return;
    int total = tops().back() + heightAt(blocks_.size() - 1, width);
    if (total == told->total)
        return;
    told->total = total;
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
    Answer* known = answerAt(width);
    if (known && known->current)
        return known->total;
    Answer answer = addUp(width);
    if (known) {
        *known = answer;
    } else {
        if (answers_.size() == kKeptAnswers)
            answers_.erase(answers_.begin());
        answers_.push_back(answer);
    }
    return answer.total;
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

const std::vector<int>& BlockColumn::tops()
{
    const int width = this->width();
    if (tops_ && tops_->width == width && tops_->at.size() == blocks_.size())
        return tops_->at;
    // Every view is measured before anything is counted, so the count is
    // made once.
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        if (blocks_[i].view && !measuredAt(i, width))
            measure(i, width);
    }
    Tops counted{.width = width, .at = std::vector<int>(blocks_.size())};
    int top = 0;
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        top += spacingAbove(i);
        counted.at[i] = top;
        top += heightAt(i, width);
    }
    tops_ = std::move(counted);
    return tops_->at;
}

bool BlockColumn::takeHeadRequest(int width)
{
    Answer* answer = answerAt(width);
    if (!answer || !answer->headEstimated)
        return false;
    answer->headEstimated = false;
    return true;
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

void BlockColumn::watchWhatClips()
{
    if (watching_)
        return;
    watching_ = true;
    for (QWidget* parent = parentWidget(); parent; parent = parent->parentWidget()) {
        parent->installEventFilter(this);
        auto* area = qobject_cast<QAbstractScrollArea*>(parent);
        if (!scrollArea_ && area && area->viewport()->isAncestorOf(this)) {
            scrollArea_ = area;
            QScrollBar* bar = area->verticalScrollBar();
            connect(bar, &QScrollBar::valueChanged, this, [this] { arrange(); });
            connect(bar, &QScrollBar::rangeChanged, this, [this] {
                if (owedScroll_ != 0)
                    arrange();
            });
        }
        if (parent->isWindow())
            break;
    }
}

void BlockColumn::arrangeSoon()
{
    if (arrangeQueued_)
        return;
    arrangeQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        arrangeQueued_ = false;
        arrange();
    });
}

void BlockColumn::arrange()
{
    if (arranging_ || width() <= 0)
        return;
    arranging_ = true;
    watchWhatClips();
    const int width = this->width();
    QRect shown = shownPart();
    int from = shown.top() - kMakeAhead;
    int to = shown.bottom() + kMakeAhead;
    const bool headWanted = takeHeadRequest(width);

    // Views for the blocks near what shows, and for the head when a measure
    // counted part of it at its estimate; measuring them moves the blocks
    // below, which may bring more of them near or into the head.
    int shift = 0;
    for (int round = 0; round < kMakeRounds; ++round) {
        std::vector<std::size_t> wanted;
        const std::vector<int>& before = tops();
        for (std::size_t i = 0; headWanted && i < blocks_.size() && inHead(before[i] - spacingAbove(i)); ++i) {
            if (!blocks_[i].view && !measuredAt(i, width))
                wanted.push_back(i);
        }
        auto firstAfter = [&](int y) { return std::size_t(std::upper_bound(before.begin(), before.end(), y) - before.begin()); };
        std::size_t anchor = std::max<std::size_t>(firstAfter(shown.top()), 1) - 1;
        int anchorTop = before.empty() ? 0 : before[anchor];
        for (std::size_t i = std::max<std::size_t>(firstAfter(from), 1) - 1;
             !shown.isEmpty() && i < blocks_.size() && before[i] <= to; ++i) {
            if (!blocks_[i].view && std::find(wanted.begin(), wanted.end(), i) == wanted.end())
                wanted.push_back(i);
        }
        if (wanted.empty())
            break;
        // Measuring lets the tops go: only what was read above is used.
        for (std::size_t i : wanted) {
            makeView(i);
            measure(i, width);
        }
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
    // A parent grew, shrank or moved: more or less of the column may show.
    // Inside the scroll area's viewport, moves are its scrolling, which the
    // scroll bar already tells.
    const bool scrolled = scrollArea_ && watched != scrollArea_->viewport()
        && scrollArea_->viewport()->isAncestorOf(static_cast<QWidget*>(watched));
    if (event->type() == QEvent::Resize || (event->type() == QEvent::Move && !scrolled))
        arrangeSoon();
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
        for (Answer& answer : answers_) {
            if (answer.width != width)
                answer.current = false;
        }
        arrange();
        return true;
    }
    return QWidget::event(event);
}

} // namespace mirel::notch

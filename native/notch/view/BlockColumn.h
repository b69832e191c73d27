#pragma once
// The views of a reply's blocks stacked top to bottom, each at the spacing
// its owner gives above it (none between the segments of one long block), made only for the blocks in and near the part of the column that shows.
//
// A reply of thousands of blocks would otherwise hold thousands of widgets
// and pay for all of them in every layout pass. Here a block without a
// view counts at an estimated height; a block's view is made when it comes
// near the visible part (or belongs to the reply's head, which shows
// first and sizes the card exactly) and is let go when it is far from it,
// unless it holds the keyboard. A measured height is kept per width, so a
// block scrolled past once keeps its true height without its view. When a
// block above the visible part turns out taller or shorter than estimated,
// the enclosing scroll area moves by the difference, so the text being
// read stays where it is.

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include <QPointer>
#include <QWidget>

class QAbstractScrollArea;

namespace mirel::notch {

class BlockColumn final : public QWidget {
public:
    // Makes the view of a block; the column parents, places and deletes it.
    using MakeView = std::function<QWidget*(std::size_t block)>;
    // A block's likely height at a width, for a block never measured there.
    using EstimateHeight = std::function<int(std::size_t block, int width)>;
    // The room above a block (the first block's is not asked for).
    using SpacingAbove = std::function<int(std::size_t block)>;

    BlockColumn(SpacingAbove spacing, MakeView make, EstimateHeight estimate, QWidget* parent = nullptr);

    // The number of blocks; views are made as they come near the visible part.
    void setCount(std::size_t count);
    std::size_t count() const { return blocks_.size(); }
    // How many blocks have a view now.
    std::size_t viewCount() const;
    // Runs (queued) when the column's height changed after blocks were
    // measured, so the owner can size what holds it.
    void onHeightChanged(std::function<void()> changed) { heightChanged_ = std::move(changed); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Block {
        QWidget* view = nullptr;
        // Measured heights at the last few widths, newest last.
        std::vector<std::pair<int, int>> measured;
    };

    // The block's height at `width`: measured, from its view (when
    // `measureView`), or estimated.
    int heightAt(std::size_t block, int width, bool measureView = true) const;
    // Makes the block's view if it has none, and measures it at `width`.
    int measure(std::size_t block, int width) const;
    QWidget* viewOf(std::size_t block) const;
    void forget(std::size_t block) const;
    // The tops of every block at the column's width.
    const std::vector<int>& tops() const;
    // Makes the views near the visible part, lets the far ones go and
    // places the rest; moves the scroll area for blocks above what shows.
    void arrange();
    // The part of the column not clipped by its parents, in its own
    // coordinates.
    QRect shownPart() const;
    void watchScrollArea();
    // Runs the owner's `onHeightChanged` (queued) when the column's total at
    // its own width differs from what a layout was last told there.
    void tellChangedHeight();

    // The room above `block`: none above the first.
    int spacingAbove(std::size_t block) const { return block == 0 ? 0 : spacing_(block); }

    SpacingAbove spacing_;
    MakeView make_;
    EstimateHeight estimate_;
    std::function<void()> heightChanged_;
    mutable std::vector<Block> blocks_;
    mutable std::vector<std::pair<int, int>> totals_; // width, total height
    // The totals layouts were last given, per width.
    mutable std::vector<std::pair<int, int>> told_;
    mutable std::vector<int> tops_;
    mutable int topsWidth_ = -1;
    mutable bool heightChangeQueued_ = false;
    bool arranging_ = false;
    QPointer<QAbstractScrollArea> scrollArea_;
    // Scrolling owed for blocks above the visible part that were measured
    // before the scroll area's range had room for it.
    int owedScroll_ = 0;
};

// A view's height at a width, as a layout would give it (its own limits
// and its height for that width when it has one).
int viewHeightAt(QWidget* view, int width);

} // namespace mirel::notch

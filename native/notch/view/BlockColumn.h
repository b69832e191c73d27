#pragma once
// The views of a reply's blocks stacked top to bottom, each at the spacing
// its owner gives above it (none between the segments of one long block), made only for the blocks in and near the part of the column that shows.
//
// A reply of thousands of blocks would otherwise hold thousands of widgets
// and pay for all of them in every layout pass. Here a block without a
// view counts at an estimated height; a block's view is made when it comes
// near the visible part (or belongs to the reply's head, which shows
// first and sizes the card exactly) and is let go when it is far from it,
// unless it holds the keyboard. Measuring makes no view: a measure that
// had to count part of the head at its estimate leaves that as a request,
// and the next layout pass at that width makes and measures those views,
// then tells the owner the exact height. A measured height is kept per
// width, so a block scrolled past once keeps its true height without its
// view. When a block above the visible part turns out taller or shorter
// than estimated, the enclosing scroll area moves by the difference, so the
// text being read stays where it is.

#include <cstddef>
#include <functional>
#include <optional>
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
    // The total a layout was last given at a width.
    struct Answer {
        int width = 0;
        int total = 0;
        // Still what the blocks add up to there: no height there changed since.
        bool current = true;
        // Blocks of the reply's head without a view or a measured height
        // there counted at their estimate: the next layout pass at this
        // width makes their views.
        bool headEstimated = false;
    };
    // The tops of every block at one width.
    struct Tops {
        int width = 0;
        std::vector<int> at;
    };

    // The block's height measured at `width`, if it was.
    std::optional<int> measuredAt(std::size_t block, int width) const;
    // The block's height at `width`: measured, from its view, or estimated.
    int heightAt(std::size_t block, int width) const;
    // Adds up the blocks at `width` from what is known now.
    Answer addUp(int width) const;
    Answer* answerAt(int width) const;
    // Makes the block's view, parked out of sight until it is placed.
    void makeView(std::size_t block);
    // Measures the block's view at `width` and keeps the height.
    void measure(std::size_t block, int width);
    void forget(std::size_t block);
    // The tops of every block at the column's width, with every view
    // measured there first.
    const std::vector<int>& tops();
    // Whether a measure at `width` asked for the head's views; the request
    // is taken.
    bool takeHeadRequest(int width);
    // Makes the views near the visible part (and the head's, when asked),
    // lets the far ones go and places the rest; moves the scroll area for
    // blocks above what shows.
    void arrange();
    // The part of the column not clipped by its parents, in its own
    // coordinates.
    QRect shownPart() const;
    // Watches what decides the shown part: the enclosing scroll area's
    // scrolling, and every parent up to the window growing, shrinking or
    // moving (a card that grows after the column was laid out shows more
    // of it, with no change to the column's own size).
    void watchWhatClips();
    // Arranges once the events under way have been handled.
    void arrangeSoon();
    // Runs the owner's `onHeightChanged` (queued) when the column's total at
    // its own width differs from what a layout was last told there.
    void tellChangedHeight();

    // The room above `block`: none above the first.
    int spacingAbove(std::size_t block) const { return block == 0 ? 0 : spacing_(block); }

    SpacingAbove spacing_;
    MakeView make_;
    EstimateHeight estimate_;
    std::function<void()> heightChanged_;
    std::vector<Block> blocks_;
    // What layouts were told, per width: kept by `heightForWidth`, which
    // has nothing else to keep it in, and read by the layout passes.
    mutable std::vector<Answer> answers_;
    // Counted when asked for; dropped when a height at its width changes.
    std::optional<Tops> tops_;
    bool heightChangeQueued_ = false;
    bool arranging_ = false;
    QPointer<QAbstractScrollArea> scrollArea_;
    bool watching_ = false;
    bool arrangeQueued_ = false;
    // Scrolling owed for blocks above the visible part that were measured
    // before the scroll area's range had room for it.
    int owedScroll_ = 0;
};

// A view's height at a width, as a layout would give it (its own limits
// and its height for that width when it has one).
int viewHeightAt(QWidget* view, int width);

} // namespace mirel::notch

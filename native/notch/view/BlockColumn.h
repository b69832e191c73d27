#pragma once
// The views of a reply's blocks stacked top to bottom at a fixed spacing.
// A box layout asks every item again on each pass, so a pass over a long
// reply costs its whole length and a reply that grows pass by pass costs
// its square. The column measures each view once per width, keeps the
// total per width and adds only the new views' heights when it grows.

#include <utility>
#include <vector>

#include <QWidget>

namespace mirel::notch {

class BlockColumn final : public QWidget {
public:
    explicit BlockColumn(int spacing, QWidget* parent = nullptr);

    // Takes the views, shows them under the others and measures only them.
    void append(const std::vector<QWidget*>& views);
    std::size_t count() const { return views_.size(); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Places the views from `from` on at the column's width.
    void place(std::size_t from);

    int spacing_;
    std::vector<QWidget*> views_;
    int placedWidth_ = -1;
    // The total height at the last few widths it was asked for.
    mutable std::vector<std::pair<int, int>> totals_;
};

// A view's height at a width, as a layout would give it (its own limits
// and its height for that width when it has one).
int viewHeightAt(QWidget* view, int width);

} // namespace mirel::notch

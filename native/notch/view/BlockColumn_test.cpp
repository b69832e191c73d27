// The reply column apart from any reply: measuring it makes no view, and
// the layout pass at a width a measure was asked at makes the views of the
// head that measure counted at their estimate, then tells the exact height
// once.

#include <gtest/gtest.h>

#include <QApplication>

#include "native/notch/view/BlockColumn.h"

namespace mirel::notch {
namespace {

// Blocks 30 high that the column estimates at 100, 10 apart, in a window
// that shows the top 60 of them.
struct Column {
    static constexpr std::size_t kBlocks = 40;
    static constexpr int kHeight = 30;
    static constexpr int kEstimate = 100;
    static constexpr int kSpacing = 10;

    Column()
    {
        window.resize(250, 60);
        column = new BlockColumn(
            [](std::size_t) { return kSpacing; },
            [this](std::size_t) {
                ++made;
                auto* view = new QWidget;
                view->setFixedHeight(kHeight);
                return view;
            },
            [](std::size_t, int) { return kEstimate; }, &window);
        column->onHeightChanged([this] { ++told; });
        column->setCount(kBlocks);
    }
    // The column's total when its first `exact` blocks count at their true
    // height.
    static int totalWith(std::size_t exact)
    {
        return int(exact) * kHeight + int(kBlocks - exact) * kEstimate + int(kBlocks - 1) * kSpacing;
    }

    QWidget window;
    BlockColumn* column;
    int made = 0;
    int told = 0;
};

TEST(BlockColumn, MeasuringMakesNoViewAndTheNextLayoutPassMakesTheHeadsViews)
{
    Column c;
    EXPECT_EQ(c.column->heightForWidth(250), Column::totalWith(0));
    EXPECT_EQ(c.column->heightForWidth(200), Column::totalWith(0));
    EXPECT_EQ(c.made, 0);
    EXPECT_EQ(c.column->viewCount(), 0u);

    // Laid out at 200 only: the head is measured there, the blocks whose
    // top is within 480 of the column's once measured (40 apart: the first
    // 13), and told once; views stay only for the blocks within 120 of the
    // 60 that show (the first 5).
    c.column->setGeometry(0, 0, 200, c.column->heightForWidth(200));
    c.window.show();
    QApplication::processEvents();
    EXPECT_EQ(c.column->heightForWidth(200), Column::totalWith(13));
    EXPECT_EQ(c.told, 1);
    EXPECT_EQ(c.column->viewCount(), 5u);

    // Asked again at the width never laid out: the views are read, none made.
    int made = c.made;
    EXPECT_EQ(c.column->heightForWidth(250), Column::totalWith(5));
    EXPECT_EQ(c.made, made);

    // Laid out at the height told, the column settles: nothing more to make
    // or tell.
    c.column->resize(200, c.column->heightForWidth(200));
    QApplication::processEvents();
    EXPECT_EQ(c.made, made);
    EXPECT_EQ(c.told, 1);
    EXPECT_EQ(c.column->heightForWidth(200), Column::totalWith(13));
}

} // namespace
} // namespace mirel::notch

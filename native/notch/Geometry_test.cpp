/*
 * Pins the geometry arithmetic with worked screens: notch and content sizes, surface sizes, the
 * panel's placement after a drag, screen choice under the pointer, the rounded hit test and the
 * notch override parser.
 */
#include <gtest/gtest.h>

#include "native/notch/Geometry.h"

namespace mirel::notch {
namespace {

ScreenInfo screen(double width, double height, double inset = 0, double auxLeft = 0, double auxRight = 0)
{
    // Each helper screen is primary, at the origin and at scale 2.
    return {.frame = {0, 0, width, height}, .topSafeInset = inset, .auxiliaryTopLeftWidth = auxLeft,
        .auxiliaryTopRightWidth = auxRight, .scale = 2, .primary = true};
}

TEST(Geometry, ScreensGiveNotchAndContentSizes)
{
    struct Case {
        const char* name;
        ScreenInfo screen;
        double notchWidth, topHeight, reviewHeight, contentWidth;
    };
    // Review heights: 350 - 24 - 140 = 186 rises to 220, 800 gives 636 and falls to 540, and 700
    // gives 536 as it is.
    const std::vector<Case> cases = {
        {"notched laptop", screen(1512, 982, 38, 640, 640), 232, 38, 540, 372},
        {"external screen", screen(1920, 1080), 0, 24, 540, 372},
        {"800 high", screen(1280, 800), 0, 24, 540, 372},
        {"350 high", screen(1280, 350), 0, 24, 220, 372},
        {"300 wide", screen(300, 700), 0, 24, 536, 280},
        {"2000 wide", screen(2000, 700), 0, 24, 536, 372},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto geometry = screenGeometry(c.screen, 372);
        EXPECT_EQ(geometry.notchWidth, c.notchWidth);
        EXPECT_EQ(geometry.topHeight, c.topHeight);
        EXPECT_EQ(geometry.reviewHeight, c.reviewHeight);
        EXPECT_EQ(geometry.contentWidth, c.contentWidth);
    }
}

TEST(Geometry, TargetSizeAndCollapsedWidth)
{
    auto s = screen(1440, 900);
    auto geometry = screenGeometry(s, 372);
    // Content 2000 high is held to 900 - 80 = 820, and the width is the content width, not the
    // content's own 460.
    EXPECT_EQ(targetSize(s, geometry, true, {460, 2000}, 120), (Size{372, 820}));
    EXPECT_EQ(targetSize(s, geometry, true, {460, 160}, 120), (Size{372, 160}));
    EXPECT_EQ(targetSize(s, geometry, false, {460, 160}, 192), (Size{192, 24}));
    EXPECT_EQ(collapsedWidth(0, false), 120);
    EXPECT_EQ(collapsedWidth(232, false), 232);
    // 232 plus 72 while busy.
    EXPECT_EQ(collapsedWidth(232, true), 304);
}

TEST(Geometry, PanelKeepsWhereTheUserLeftIt)
{
    auto s = screen(1440, 900);
    Rect first = panelFrame(s, s.frame);
    EXPECT_EQ(first, (Rect{230, 0, 980, 900}));
    Rect dragged{30, 0, 980, 900}; // 200 to the left
    auto smaller = screen(900, 600);
    // The dragged panel's centre is 30 + 490 = 520, and the smaller screen's 900 width puts its
    // left edge at 520 - 450 = 70.
    EXPECT_EQ(panelFrame(smaller, dragged), (Rect{70, 0, 900, 600}));
}

TEST(Geometry, DisplayUnderThePointerAndTheScreenOfTheWidget)
{
    std::vector<ScreenInfo> screens = {screen(1440, 900), {.frame = {1440, 0, 1920, 1080}}};
    EXPECT_EQ(displayNumber(screens, {100, 100}), 1);
    EXPECT_EQ(displayNumber(screens, {1500, 100}), 2);
    // A point in no frame falls back to display 1.
    EXPECT_EQ(displayNumber(screens, {-5, -5}), 1);
    screens[1].topSafeInset = 32;
    // The second screen is not primary but wins by its notch.
    EXPECT_EQ(widgetScreen(screens)->frame.x, 1440);
    EXPECT_FALSE(widgetScreen({}));
}

TEST(Geometry, RoundedSurfaceHitTest)
{
    Size size{372, 200};
    EXPECT_TRUE(roundedSurfaceContains(size, 24, {186, 100}));
    EXPECT_TRUE(roundedSurfaceContains(size, 24, {24, 1}));
    EXPECT_FALSE(roundedSurfaceContains(size, 24, {2, 2})); // outside the corner's rounding
    // At (8, 8) each axis is 16 into the corner, and 512 ≤ 576, so the point is inside.
    EXPECT_TRUE(roundedSurfaceContains(size, 24, {8, 8}));
    EXPECT_FALSE(roundedSurfaceContains(size, 24, {400, 100}));
}

TEST(Geometry, NotchGivenByATest)
{
    EXPECT_EQ(parseNotchOverride("38,640,640"), (NotchOverride{38, 640, 640}));
    EXPECT_EQ(parseNotchOverride("32.5,600,610"), (NotchOverride{32.5, 600, 610}));
    // Too few or too many parts, letters, a negative, an empty part and a trailing space all fail.
    for (const char* bad : {"", "38", "38,640", "38,640,640,1", "a,b,c", "-1,640,640", "38,,640", "38,640,640 "})
        EXPECT_FALSE(parseNotchOverride(bad)) << bad;
    // A PC screen given that notch gets the notched laptop's numbers.
    ScreenInfo pc{.frame = {0, 0, 1512, 982}, .scale = 2, .primary = true};
    auto notch = *parseNotchOverride("38,640,640");
    pc.topSafeInset = notch.topSafeInset;
    pc.auxiliaryTopLeftWidth = notch.auxiliaryTopLeftWidth;
    pc.auxiliaryTopRightWidth = notch.auxiliaryTopRightWidth;
    auto geometry = screenGeometry(pc, 372);
    EXPECT_EQ(geometry.notchWidth, 232);
    EXPECT_EQ(geometry.topHeight, 38);
}

} // namespace
} // namespace mirel::notch

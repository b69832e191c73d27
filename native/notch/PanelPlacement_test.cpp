#include <gtest/gtest.h>

#include "native/notch/PanelPlacement.h"
#include "native/notch/testing/ModelHarness.h"

namespace mirel::notch {
namespace {

using testing::ModelHarness;
using testing::RecordingPanel;

// A placement of its own over the widget's model, on a panel and screens
// the test sets.
struct Placed {
    ModelHarness h;
    RecordingPanel panel;
    std::vector<ScreenInfo> screens{{.frame = {0, 0, 1440, 900}, .primary = true}};
    PanelPlacement placement{h.state(), panel, [this] { return screens; }};
};

TEST(PanelPlacement, ScreenChangesPlaceThePanelAgain)
{
    Placed p;
    p.placement.place();
    EXPECT_EQ(p.panel.frame(), (Rect{230, 0, 980, 900}));
    // Resized: still centred, as tall as the screen.
    p.screens = {{.frame = {0, 0, 1920, 1080}, .primary = true}};
    p.placement.place();
    EXPECT_EQ(p.panel.frame(), (Rect{470, 0, 980, 1080}));
    // Another screen becomes the primary one: the panel moves onto it.
    p.screens = {{.frame = {0, 0, 1920, 1080}}, {.frame = {1920, 200, 1280, 800}, .primary = true}};
    p.placement.place();
    EXPECT_EQ(p.panel.frame(), (Rect{2070, 200, 980, 800}));
    // Moved by the user 200 to the left: a smaller screen keeps it there.
    p.panel.setFrame({1870, 200, 980, 800});
    p.screens = {{.frame = {1920, 200, 1024, 768}, .primary = true}};
    p.placement.place();
    EXPECT_EQ(p.panel.frame(), (Rect{1870, 200, 980, 768}));
    // While the user drags the widget, nothing moves it.
    p.h.state().draggingWidget.set(true);
    p.screens = {{.frame = {0, 0, 1440, 900}, .primary = true}};
    int writes = p.panel.frameWrites;
    p.placement.place();
    EXPECT_EQ(p.panel.frameWrites, writes);
}

// The desktop's preferred width, held between 320 and 900 on a wider
// screen; the widget's model takes it through its "config".
TEST(PanelPlacement, WidthIsClamped)
{
    ModelHarness h;
    h.configure();
    for (auto [width, expected] : std::vector<std::pair<double, double>>{{200, 320}, {5000, 900}, {640, 640}}) {
        auto message = ModelHarness::config();
        message["width"] = width;
        h.receive(message);
        EXPECT_EQ(h.state().contentWidth.get(), expected); // the screen is wider
    }
}

// The collapsed bar follows its content's width on the next frame, and the
// surface keeps its target size whatever else set it.
TEST(PanelPlacement, AFrameFollowsTheCollapsedWidth)
{
    Placed p;
    p.placement.place();
    Size collapsed = p.h.state().surfaceSize.get();
    p.h.state().surfaceSize.set({1, 1});
    p.placement.followCollapsedWidth();
    EXPECT_EQ(p.h.state().surfaceSize.get(), collapsed);
    // The widget's model widens the bar (a running computer task shows).
    p.h.state().computerRunning.set(true);
    ASSERT_NE(p.h.state().collapsedWidth(), collapsed.width);
    p.placement.followCollapsedWidth();
    EXPECT_EQ(p.h.state().surfaceSize.get().width, p.h.state().collapsedWidth());
}

} // namespace
} // namespace mirel::notch

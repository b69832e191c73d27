#include <gtest/gtest.h>

#include "native/notch/testing/ModelHarness.h"

// The widget's frames as the program runs them: what each does, and which
// ones it asks for or needs.

namespace mirel::notch {
namespace {

using testing::ModelHarness;
using nlohmann::json;

TEST(WidgetFrames, AnIdleFrameChangesNothing)
{
    ModelHarness h;
    h.configure();
    h.runFrames(2);
    auto changes = h.state().changed.count();
    auto frames = h.panel.frameWrites;
    auto ignores = h.panel.ignoreWrites;
    h.runFrames(600);
    EXPECT_EQ(h.state().changed.count(), changes);
    EXPECT_EQ(h.panel.frameWrites, frames);
    EXPECT_EQ(h.panel.ignoreWrites, ignores);
}

// The program's frames run only while the controller asks for them or
// needs them: hidden or open, at rest it needs none, and what changes (the
// model, a message, the pointer moving over the open widget) asks for one.
TEST(WidgetFrames, FramesAreAskedForWhenSomethingChangesAndNeededOnlyWhileSomethingMoves)
{
    ModelHarness h;
    h.controller->followPointerMotion();
    h.configure();
    h.runFrames(2);
    EXPECT_FALSE(h.controller->needsFrames()) << "hidden at rest";
    int asked = h.framesWanted;
    h.controller->pointerMoved();
    EXPECT_EQ(h.framesWanted, asked) << "the pointer moving far from the hidden widget";

    h.controller->open(true);
    EXPECT_GT(h.framesWanted, asked) << "opening";
    h.runFrames(2);
    EXPECT_FALSE(h.controller->needsFrames()) << "open at rest, with the pointer's motion told";
    EXPECT_FALSE(h.state().widgetHovered);
    // The pointer comes onto the surface: the frame it asks for sees it.
    Rect frame = h.panel.frame();
    h.pointer = {frame.midX(), frame.y + h.state().topInset() + 20};
    asked = h.framesWanted;
    h.controller->pointerMoved();
    EXPECT_EQ(h.framesWanted, asked + 1);
    h.runFrames(1);
    EXPECT_TRUE(h.state().widgetHovered);
    EXPECT_FALSE(h.panel.ignoresMouse);
    h.runFrames(1);
    EXPECT_FALSE(h.controller->needsFrames());

    // A file drag over it waits for the button's release on every frame.
    h.leftButton = true;
    h.state().fileDragActive.set(true);
    h.runFrames(3);
    EXPECT_TRUE(h.controller->needsFrames());
    h.leftButton = false;
    h.runFrames(1);
    EXPECT_FALSE(h.state().fileDragActive) << "a drag that left without an exit callback";
    EXPECT_FALSE(h.controller->needsFrames());

    // While the panel's menu shows, the hover rests, and closing the menu
    // asks for a frame to look again.
    h.controller->contextMenuShown(true);
    asked = h.framesWanted;
    h.controller->pointerMoved();
    EXPECT_EQ(h.framesWanted, asked);
    h.controller->contextMenuShown(false);
    EXPECT_EQ(h.framesWanted, asked + 1);

    // Every message gets a frame: a part may have changed without a word
    // to the model.
    asked = h.framesWanted;
    h.receive({{"type", "screen-permission-status"}, {"allowed", true}});
    EXPECT_EQ(h.framesWanted, asked + 1);

    h.controller->close(false, false);
    h.runFrames(2);
    EXPECT_FALSE(h.state().widgetHovered);
    EXPECT_TRUE(h.panel.ignoresMouse);
    EXPECT_FALSE(h.controller->needsFrames()) << "hidden again";
}

// Where nobody tells the pointer's motion, the open widget's hover looks on
// every frame, as it always did; a capture waits a frame for the surface
// to retract.
TEST(WidgetFrames, WithoutMotionReportsTheOpenWidgetNeedsEveryFrameAndACaptureItsNext)
{
    ModelHarness h;
    h.configure();
    h.runFrames(2);
    EXPECT_FALSE(h.controller->needsFrames());
    h.controller->open(true);
    h.runFrames(2);
    EXPECT_TRUE(h.controller->needsFrames());
    Rect frame = h.panel.frame();
    h.pointer = {frame.midX(), frame.y + h.state().topInset() + 20};
    h.runFrames(1);
    EXPECT_TRUE(h.state().widgetHovered) << "seen without a word of the motion";

    h.state().editChats([](ChatTabs& chats) { chats.current().screenContext = true; });
    ASSERT_FALSE(h.sendDraft("what is this?"));
    EXPECT_TRUE(h.controller->needsFrames()) << "the capture waits for a frame";
    h.runFrames(1);
    EXPECT_FALSE(h.controller->needsFrames()) << "closed for the capture";
}

// Where only the program's windows hear the pointer (Xwayland), the open
// widget looks on every frame until they first hear it come in; from then
// on a frame follows each crossing and each motion over them, the pointer
// is read only while it is in one, and out of them the widget is not
// hovered, wherever the display server last saw it.
TEST(WidgetFrames, WhereTheWindowsHearThePointerTheOpenWidgetAtRestNeedsNoFrames)
{
    ModelHarness h;
    h.configure();
    h.controller->open(true);
    h.runFrames(2);
    EXPECT_TRUE(h.controller->needsFrames()) << "nothing heard yet: every frame looks";

    Rect frame = h.panel.frame();
    h.pointer = {frame.midX(), frame.y + h.state().topInset() + 20};
    int asked = h.framesWanted;
    h.controller->pointerOverWindows(true);
    EXPECT_EQ(h.framesWanted, asked + 1) << "the entry asks for a frame";
    h.runFrames(1);
    EXPECT_TRUE(h.state().widgetHovered);
    EXPECT_FALSE(h.panel.ignoresMouse);
    EXPECT_FALSE(h.controller->needsFrames()) << "the pointer resting over the widget";
    asked = h.framesWanted;
    h.controller->pointerMoved();
    EXPECT_EQ(h.framesWanted, asked + 1) << "a motion over it asks for a frame";

    // It leaves from the middle of the surface, where the display server
    // keeps seeing it once a Wayland window has it.
    h.controller->pointerOverWindows(false);
    int reads = h.pointerReads;
    h.runFrames(1);
    EXPECT_FALSE(h.state().widgetHovered) << "out of the windows, off the surface";
    EXPECT_TRUE(h.panel.ignoresMouse);
    EXPECT_FALSE(h.controller->needsFrames());
    // At rest, and with the model changing, the pointer is not asked for.
    h.receive({{"type", "screen-permission-status"}, {"allowed", true}});
    h.runFrames(5);
    EXPECT_EQ(h.pointerReads, reads) << "the pointer asked for while it is out of the windows";

    // A file drag holds the pointer without crossings: it is read on every
    // frame until the button's release.
    h.leftButton = true;
    h.state().fileDragActive.set(true);
    h.runFrames(1);
    EXPECT_TRUE(h.state().widgetHovered) << "the drag over the surface";
    EXPECT_TRUE(h.controller->needsFrames());
    h.leftButton = false;
    h.runFrames(2);
    EXPECT_FALSE(h.state().fileDragActive);
    EXPECT_FALSE(h.state().widgetHovered) << "the frame after the drag";
    EXPECT_FALSE(h.controller->needsFrames());
}

} // namespace
} // namespace mirel::notch

// The compositing manager followed on a real X server as it starts and
// ends: told by the server (XFixes), never asked on a timer, so that the
// widget at rest wakes for nothing.

#include <gtest/gtest.h>

#include <QTimer>

#include <memory>
#include <vector>

#include "common/process/process.h"
#include "native/notch/platform/x11/X11CompositorWatch.h"
#include "native/notch/testing/ApplicationOnXvfb.h"
#include "native/notch/testing/QtEventsUntil.h"
#include "tests/support/child_harness.h"

namespace mirel::notch {
namespace {

using mirel::testing::ChildHarness;
using testing::runUntil;

TEST(CompositorWatch, HearsAManagerStartAndEndWithoutAskingOnATimer)
{
    auto xcompmgr = mirel::findExecutable("xcompmgr");
    if (!xcompmgr)
        GTEST_SKIP() << "xcompmgr is not installed";
    auto onXvfb = testing::ApplicationOnXvfb::start();
    if (!onXvfb)
        GTEST_SKIP() << "Xvfb is not available";

    QObject context;
    std::vector<bool> heard;
    auto* watch = X11CompositorWatch::start(context, [&heard](bool running) { heard.push_back(running); });
    ASSERT_TRUE(watch);
    EXPECT_TRUE(watch->told()) << "the server's XFixes tells of new owners";
    EXPECT_FALSE(watch->running());
    EXPECT_TRUE(context.findChildren<QTimer*>().isEmpty()) << "asks on a timer";

    auto manager = std::make_unique<ChildHarness>(
        ChildHarness::Options{.executable = *xcompmgr, .environment = {{"DISPLAY", onXvfb->display()}}});
    ASSERT_TRUE(manager->started()) << manager->startError();
    ASSERT_TRUE(runUntil([&] { return !heard.empty(); })) << "the manager's start was not heard";
    EXPECT_EQ(heard, std::vector<bool>{true});
    EXPECT_TRUE(watch->running());

    manager->kill(SIGTERM);
    (void)manager->waitExit();
    ASSERT_TRUE(runUntil([&] { return heard.size() == 2; })) << "the manager's end was not heard";
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
    EXPECT_FALSE(watch->running());
}

} // namespace
} // namespace mirel::notch

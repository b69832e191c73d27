#pragma once
// A private X server with a window manager people run already managing the
// screen, and a compositing manager beside it where the test's parameter
// asks for one (WindowManagerParameter.h says how it is written), for the
// tests that watch the real mirel-notch under one; "none" for no manager.
// Skips when a program it names or Xvfb is not installed.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/process/process.h"
#include "native/notch/testing/WindowManagerParameter.h"
#include "tests/support/child_harness.h"
#include "tests/support/nested_x_client.h"
#include "tests/support/x11_desk.h"
#include "tests/support/xvfb.h"
// Last: it brings Xlib's macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace mirel::notch::testing {

class NotchUnderAWindowManager : public ::testing::TestWithParam<const char*> {
public:
    // The screen's size.
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 800;

protected:
    void SetUp() override
    {
        using namespace std::chrono_literals;
        const auto wanted = WindowManagerParameter::read(GetParam());
        std::optional<std::filesystem::path> manager, compositor;
        if (!wanted.manager.empty() && !(manager = mirel::findExecutable(wanted.manager)))
            GTEST_SKIP() << wanted.manager << " is not installed";
        if (!wanted.compositor.empty() && !(compositor = mirel::findExecutable(wanted.compositor)))
            GTEST_SKIP() << wanted.compositor << " is not installed";
        server_ = mirel::testing::XvfbServer::start({{kWidth, kHeight}});
        if (!server_)
            GTEST_SKIP() << "Xvfb is not available";
        if (manager) {
            windowManager_.emplace(mirel::testing::ChildHarness::Options{.executable = *manager,
                .arguments = wanted.arguments,
                .environment = {{"DISPLAY", server_->display()}}});
            ASSERT_TRUE(windowManager_->started());
        }
        display_ = XOpenDisplay(server_->display().c_str());
        ASSERT_TRUE(display_);
        // Menus and dialogs come and go while the tests walk the window tree,
        // so a window listed a moment ago may be gone by the next request.
        // Xlib's own handler would end the test program on that.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        // The tests start once the screen is managed as a user finds it:
        // a window mapped before the manager took the screen would be
        // placed and focused by X alone.
        if (manager) {
            ASSERT_TRUE(mirel::testing::waitFor([&] { return managerRuns(); }, 15s))
                << wanted.manager << " did not start";
        }
        if (!compositor)
            return;
        compositor_.emplace(mirel::testing::ChildHarness::Options{
            .executable = *compositor, .environment = {{"DISPLAY", server_->display()}}});
        ASSERT_TRUE(compositor_->started());
        ASSERT_TRUE(mirel::testing::waitFor([&] { return compositorRuns(); }, 10s))
            << wanted.compositor << " did not start";
    }
    // Whether a window manager runs on the screen (not with "none"): without
    // one, nothing but a program itself moves the keyboard.
    bool aWindowManagerRuns() const { return windowManager_.has_value(); }
    void TearDown() override
    {
        if (display_)
            XCloseDisplay(display_);
    }
    // The test's own window below the widget, filled with `colour`: what the
    // widget is seen against. Failures are fatal: call it under
    // ASSERT_NO_FATAL_FAILURE.
    void openTheDeskBelow(std::optional<mirel::testing::X11Desk>& desk, unsigned long colour)
    {
        desk.emplace(server_->display());
        ASSERT_TRUE(desk->ok());
        desk->colourBelow(colour);
    }
    // The window below without its title bar, over the whole screen. A window
    // manager that keeps windows out of the status button's strip puts the
    // title bar where the widget and its menu draw, and a test that reads
    // them off the screen sees them against the window's one colour alone.
    void fillTheScreenWithoutATitleBar(const mirel::testing::X11Desk& desk, int width, int height)
    {
        Atom hints = XInternAtom(display_, "_MOTIF_WM_HINTS", False);
        long noDecorations[5] = {2, 0, 0, 0, 0};
        XChangeProperty(display_, desk.below(), hints, hints, 32, PropModeReplace,
            reinterpret_cast<unsigned char*>(noDecorations), 5);
        XMoveResizeWindow(display_, desk.below(), 0, 0, width, height);
        XFlush(display_);
    }

    std::unique_ptr<mirel::testing::XvfbServer> server_;
    std::optional<mirel::testing::ChildHarness> windowManager_;
    std::optional<mirel::testing::ChildHarness> compositor_;
    Display* display_ = nullptr;

private:
    // A window manager says it runs by the window it names on the root
    // (_NET_SUPPORTING_WM_CHECK), once it has taken the screen.
    bool managerRuns()
    {
        return mirel::testing::windowProperty(
            display_, DefaultRootWindow(display_), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW)
            .has_value();
    }
    // A compositing manager owns the screen's _NET_WM_CM_S0 selection
    // once it composites.
    bool compositorRuns()
    {
        return XGetSelectionOwner(display_, XInternAtom(display_, "_NET_WM_CM_S0", False)) != None;
    }
};

} // namespace mirel::notch::testing

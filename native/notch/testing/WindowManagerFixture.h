#pragma once
// A private X server with a window manager people run (the test's
// parameter: its program name and any arguments, with "+xcompmgr" after it
// for a compositing manager beside it) already managing the screen, for the tests that watch
// the real mirel-notch under one; "none" for the server alone. Skips when
// the manager, the compositing manager or Xvfb is not installed.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/process/process.h"
#include "tests/support/child_harness.h"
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
        const std::string parameter = GetParam();
        const auto plus = parameter.find('+');
        std::istringstream words(parameter.substr(0, plus));
        std::string name;
        words >> name;
        std::vector<std::string> arguments;
        for (std::string word; words >> word;)
            arguments.push_back(word);
        if (name == "none") {
            server_ = mirel::testing::XvfbServer::start({{kWidth, kHeight}});
            if (!server_)
                GTEST_SKIP() << "Xvfb is not available";
            display_ = XOpenDisplay(server_->display().c_str());
            ASSERT_TRUE(display_);
            XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
            return;
        }
        auto manager = mirel::findExecutable(name);
        if (!manager)
            GTEST_SKIP() << name << " is not installed";
        std::optional<std::filesystem::path> compositor;
        if (plus != std::string::npos) {
            compositor = mirel::findExecutable(parameter.substr(plus + 1));
            if (!compositor)
                GTEST_SKIP() << parameter.substr(plus + 1) << " is not installed";
        }
        server_ = mirel::testing::XvfbServer::start({{kWidth, kHeight}});
        if (!server_)
            GTEST_SKIP() << "Xvfb is not available";
        windowManager_.emplace(mirel::testing::ChildHarness::Options{
            .executable = *manager, .arguments = arguments, .environment = {{"DISPLAY", server_->display()}}});
        ASSERT_TRUE(windowManager_->started());
        display_ = XOpenDisplay(server_->display().c_str());
        ASSERT_TRUE(display_);
        // Menus and dialogs come and go while the tests walk the window tree,
        // so a window listed a moment ago may be gone by the next request.
        // Xlib's own handler would end the test program on that.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
        auto managerRuns = [&] {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            bool found = XGetWindowProperty(display_, DefaultRootWindow(display_), check, 0, 1, False, XA_WINDOW,
                             &type, &format, &count, &after, &data)
                    == Success
                && count == 1;
            if (data)
                XFree(data);
            return found;
        };
        ASSERT_TRUE(mirel::testing::waitFor(managerRuns, 15s)) << name << " did not start";
        if (!compositor)
            return;
        compositor_.emplace(mirel::testing::ChildHarness::Options{
            .executable = *compositor, .environment = {{"DISPLAY", server_->display()}}});
        ASSERT_TRUE(compositor_->started());
        Atom selection = XInternAtom(display_, "_NET_WM_CM_S0", False);
        ASSERT_TRUE(mirel::testing::waitFor([&] { return XGetSelectionOwner(display_, selection) != None; }, 10s))
            << "the compositing manager did not start";
    }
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
};

// The test's name for a parameter: "openbox+xcompmgr" as "openbox_xcompmgr",
// "xfwm4 --compositor=off" as "xfwm4_compositor_off".
inline std::string windowManagerName(const ::testing::TestParamInfo<const char*>& manager)
{
    std::string name;
    for (char c : std::string(manager.param)) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    return name;
}

} // namespace mirel::notch::testing

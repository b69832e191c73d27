#pragma once
// A Wayland session for the tests that watch the real mirel-notch in it
// (the test's parameter: KDE's, GNOME's or Weston's compositor), nested in
// a private X server 1280 by 800 whose keyboard and mouse it takes: what is
// typed and clicked at the session goes to that outer server. An X client
// of the session (the test's own full-screen window) and a connection to
// Xwayland come with it. Skips when the compositor, Qt's Wayland platform
// or Xvfb is not installed, or the compositor does not come up here.
// Qt's headers must come before Xlib's: a test that includes another
// header bringing Xlib first includes <QLibraryInfo> before it.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <QLibraryInfo>

#include "tests/support/nested_desktop.h"
#include "tests/support/x11_desk.h"
#include "tests/support/xvfb.h"
// Last: it brings Xlib's macros.
#include <X11/Xlib.h>

namespace mirel::notch::testing {

class InAWaylandSession : public ::testing::TestWithParam<mirel::testing::NestedDesktop::Kind> {
public:
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 800;

protected:
    using NestedDesktop = mirel::testing::NestedDesktop;
    using X11Desk = mirel::testing::X11Desk;

    void SetUp() override
    {
        std::string missing = NestedDesktop::missing(GetParam());
        if (!missing.empty())
            GTEST_SKIP() << "not installed: " << missing;
        auto plugin = std::filesystem::path(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString())
            / "platforms/libqwayland-generic.so";
        if (!std::filesystem::exists(plugin))
            GTEST_SKIP() << "Qt's Wayland platform (qt6-wayland) is not installed";
        outer_ = mirel::testing::XvfbServer::start({{kWidth, kHeight}});
        if (!outer_)
            GTEST_SKIP() << "Xvfb is not available";
        std::string failure;
        session_ = NestedDesktop::start(GetParam(), outer_->display(), {kWidth, kHeight}, failure);
        if (!session_)
            GTEST_SKIP() << NestedDesktop::name(GetParam()) << " could not start here: " << failure;
        // The keyboard and mouse of the outer server, which the compositor's
        // window fills: what a user types at the session.
        keyboard_.emplace(outer_->display(), X11Desk::Surface::NoWindow);
        ASSERT_TRUE(keyboard_->ok());
        for (auto& [name, value] : session_->clientEnvironment()) {
            if (name == "XAUTHORITY")
                ::setenv("XAUTHORITY", value.c_str(), 1);
        }
        // An X client of the session, clicked as a user would once it shows.
        desk_.emplace(session_->xwaylandDisplay());
        ASSERT_TRUE(desk_->ok()) << session_->log();
        display_ = XOpenDisplay(session_->xwaylandDisplay().c_str());
        ASSERT_TRUE(display_);
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    void TearDown() override
    {
        if (display_)
            XCloseDisplay(display_);
        ::unsetenv("XAUTHORITY");
    }

    std::unique_ptr<mirel::testing::XvfbServer> outer_;
    std::unique_ptr<NestedDesktop> session_;
    std::optional<X11Desk> keyboard_;
    std::optional<X11Desk> desk_;
    Display* display_ = nullptr;
};

} // namespace mirel::notch::testing

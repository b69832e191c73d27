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

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QPoint>

#include "native/notch/testing/NestedSessionWindows.h"
#include "native/notch/testing/NotchOnX11.h"
#include "tests/support/nested_desktop.h"
#include "tests/support/nested_x_client.h"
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
        if (auto missing = notInstalledForTheWidget(GetParam()); !missing.empty())
            GTEST_SKIP() << missing;
        if (auto why = mirel::testing::startNestedDesktop(GetParam(), {kWidth, kHeight}, outer_, session_);
            !why.empty())
            GTEST_SKIP() << why;
        // An X client of the session, clicked as a user would once it shows.
        ASSERT_NO_FATAL_FAILURE(
            mirel::testing::openTheSessionsXClient(*session_, outer_->display(), keyboard_, desk_, display_));
    }
    void TearDown() override { mirel::testing::closeTheSessionsXClient(display_); }

    // The real mirel-notch in the session, as the desktop starts it there,
    // with `more` in its environment.
    NotchOnX11 startNotch(std::vector<std::pair<std::string, std::string>> more = {})
    {
        auto environment = session_->clientEnvironment();
        environment.emplace_back("QT_QPA_PLATFORM", "");
        environment.insert(environment.end(), more.begin(), more.end());
        return NotchOnX11(session_->xwaylandDisplay(), environment);
    }

    std::unique_ptr<mirel::testing::XvfbServer> outer_;
    std::unique_ptr<NestedDesktop> session_;
    std::optional<X11Desk> keyboard_;
    std::optional<X11Desk> desk_;
    Display* display_ = nullptr;
};

// The session with its X client holding the keyboard: clicked at
// `kDeskSpot`, low on the screen, until it does.
class FromTheSessionsXClient : public InAWaylandSession {
public:
    static constexpr QPoint kDeskSpot{kWidth / 2, kHeight - 60};

protected:
    void SetUp() override
    {
        InAWaylandSession::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(mirel::testing::deskTakesTheKeyboard(*keyboard_, *desk_, kDeskSpot.x(), kDeskSpot.y()))
            << mirel::testing::NestedDesktop::name(GetParam()) << " did not give the X client the keyboard:\n"
            << session_->log();
    }
};

} // namespace mirel::notch::testing

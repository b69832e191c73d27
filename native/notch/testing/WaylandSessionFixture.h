#pragma once
// A Wayland session for the tests that watch the real mirel-notch in it
// (the test's parameter: KDE's, GNOME's or Weston's compositor), nested in
// a private X server 1280 by 800 whose keyboard and mouse it takes: what is
// typed and clicked at the session goes to that outer server. An X client
// of the session (the test's own full-screen window) and a connection to
// Xwayland come with it. Skips when the compositor, Qt's Wayland platform
// (where the suite needs it) or Xvfb is not installed, or the compositor
// does not come up here.
// Qt's headers must come before Xlib's: a test that includes another
// header bringing Xlib first includes <QLibraryInfo> before it.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QPoint>

#include "native/notch/testing/NestedSessionWindows.h"
#include "native/notch/testing/NotchOnX11.h"
#include "native/notch/testing/PanelOnX11.h"
#include "tests/support/nested_desktop.h"
#include "tests/support/nested_x_client.h"
#include "tests/support/wait_for.h"
#include "tests/support/x11_desk.h"
#include "tests/support/xvfb.h"
// Last: it brings Xlib's macros.
#include <X11/Xlib.h>

namespace mirel::notch::testing {

class InAWaylandSession : public ::testing::TestWithParam<mirel::testing::NestedDesktop::Kind> {
public:
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 800;

    // A session kept for the suite ends with it.
    static void TearDownTestSuite() { kept_.reset(); }

protected:
    using NestedDesktop = mirel::testing::NestedDesktop;
    using X11Desk = mirel::testing::X11Desk;

    // What a suite asks of its session.
    struct Terms {
        // One session serves every test of the suite on its desktop,
        // started for the first of them (and again after one that did not
        // come up): a compositor takes seconds to start, and these tests
        // leave nothing in it but their own windows, which go with them.
        // Otherwise each test has a session of its own.
        bool keptForTheSuite = false;
        // The suite starts Qt programs as Wayland clients (the tests'
        // Wayland window, the widget asked for Wayland), which need Qt's
        // Wayland platform; a suite that does not runs without it.
        bool qtWaylandClients = true;
    };

    InAWaylandSession() = default;
    explicit InAWaylandSession(Terms terms)
        : terms_(terms)
    {
    }

    void SetUp() override
    {
        const std::string missing = terms_.qtWaylandClients
            ? notInstalledForTheWidget(GetParam())
            : notInstalled(NestedDesktop::missing(GetParam()));
        if (!missing.empty())
            GTEST_SKIP() << missing;
        std::unique_ptr<Running>& running = terms_.keptForTheSuite ? kept_ : own_;
        if (!running || running->kind != GetParam()) {
            running.reset();
            auto started = std::make_unique<Running>();
            started->kind = GetParam();
            if (auto why = mirel::testing::startNestedDesktop(
                    GetParam(), {kWidth, kHeight}, started->outer, started->session);
                !why.empty())
                GTEST_SKIP() << why;
            running = std::move(started);
        }
        outer_ = running->outer.get();
        session_ = running->session.get();
        // An X client of the session, clicked as a user would once it shows.
        ASSERT_NO_FATAL_FAILURE(
            mirel::testing::openTheSessionsXClient(*session_, outer_->display(), keyboard_, desk_, display_));
    }
    // The test's X client goes with it, so that a session kept for the
    // next test holds none of its windows.
    void TearDown() override
    {
        desk_.reset();
        mirel::testing::closeTheSessionsXClient(display_);
    }

    // The real mirel-notch in the session, as the desktop starts it there,
    // with `more` in its environment.
    NotchOnX11 startNotch(std::vector<std::pair<std::string, std::string>> more = {})
    {
        auto environment = session_->clientEnvironment();
        environment.emplace_back("QT_QPA_PLATFORM", "");
        environment.insert(environment.end(), more.begin(), more.end());
        return NotchOnX11(session_->xwaylandDisplay(), environment);
    }

    // The widget open on a double tap with the compositor's keyboard: its
    // panel shows, and the compositor has made the widget's window that
    // takes the keyboard the active one.
    bool openByDoubleTap(NotchOnX11& notch)
    {
        using namespace std::chrono_literals;
        return doubleTapUntil([&] { return findPanel(display_, DefaultRootWindow(display_)).has_value(); })
            && mirel::testing::waitFor([&] { return activeWindowIsOf(display_, notch.child().pid()); }, 10s);
    }

    // The double tap on the compositor's keyboard until `shown` holds: tapped
    // again after 3 s without it, for up to 30 s, as a compositor that is
    // still settling may let a tap go by.
    bool doubleTapUntil(const std::function<bool()>& shown)
    {
        using namespace std::chrono_literals;
        return mirel::testing::waitFor(
            [&] {
                keyboard_->doubleTapRightSuper();
                return mirel::testing::waitFor(shown, 3s);
            },
            30s);
    }

private:
    struct Running {
        NestedDesktop::Kind kind;
        std::unique_ptr<mirel::testing::XvfbServer> outer;
        std::unique_ptr<NestedDesktop> session;
    };
    static std::string notInstalled(const std::string& programs)
    {
        return programs.empty() ? std::string() : "not installed: " + programs;
    }

    Terms terms_;
    // Before the X clients below, so that a test's own session outlives
    // their connections to it.
    std::unique_ptr<Running> own_;
    static inline std::unique_ptr<Running> kept_;

protected:
    // The outer server and the session in it, for this test alone or kept
    // for the suite.
    mirel::testing::XvfbServer* outer_ = nullptr;
    NestedDesktop* session_ = nullptr;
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
    using InAWaylandSession::InAWaylandSession;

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

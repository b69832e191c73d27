// mirel-notch in a Wayland session: Weston with Xwayland, nested in a
// private X server whose keyboard and mouse Weston takes. The widget runs
// through Xwayland although Qt's Wayland platform is installed, opens on
// two taps of the right Super key typed through the compositor while an X
// client has the keyboard, takes the typing, gives it back on Escape and
// when the pointer is pressed elsewhere, and takes it again on a click on
// its field.

#include <gtest/gtest.h>

#include <QLibraryInfo>
#include <QPoint>

#include <filesystem>
#include <thread>

#include "native/notch/testing/NotchOnX11.h"
#include "tests/support/weston.h"
#include "tests/support/x11_desk.h"
#include "tests/support/xvfb.h"
// Last: it brings Xlib's macros.
#include "native/notch/testing/PanelOnX11.h"

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;
using mirel::testing::waitFor;
using mirel::testing::X11Desk;

constexpr int kWidth = 1280;
constexpr int kHeight = 800;
// The open widget's prompt field, in its row at the top of the screen.
constexpr QPoint kField{kWidth / 2 - 40, 55};

class NotchInAWaylandSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string missing = mirel::testing::WestonSession::missing();
        if (!missing.empty())
            GTEST_SKIP() << "not installed: " << missing;
        auto plugin = std::filesystem::path(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString())
            / "platforms/libqwayland-generic.so";
        if (!std::filesystem::exists(plugin))
            GTEST_SKIP() << "Qt's Wayland platform (qt6-wayland) is not installed: nothing would choose it";
        outer_ = mirel::testing::XvfbServer::start({{kWidth, kHeight}});
        if (!outer_)
            GTEST_SKIP() << "Xvfb is not available";
        std::string failure;
        session_ = mirel::testing::WestonSession::start(outer_->display(), {kWidth, kHeight}, failure);
        ASSERT_TRUE(session_) << failure;
        // The keyboard and mouse of the outer server, which Weston's window
        // fills: what a user types at the Wayland session.
        keyboard_.emplace(outer_->display(), X11Desk::Surface::NoWindow);
        ASSERT_TRUE(keyboard_->ok());
        keyboard_->movePointer(kWidth / 2, kHeight / 2);
        // An X client of the session, which Weston hands the keyboard.
        desk_.emplace(session_->xwaylandDisplay());
        ASSERT_TRUE(desk_->ok()) << session_->log();
        display_ = XOpenDisplay(session_->xwaylandDisplay().c_str());
        ASSERT_TRUE(display_);
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        // Clicked, as a user would, once Weston shows it.
        ASSERT_TRUE(waitFor(
            [&] {
                keyboard_->click(kWidth / 2, kHeight / 2);
                return typedIntoTheDesk("ok");
            },
            15s))
            << "Weston did not give the X client the keyboard:\n"
            << session_->log();
    }
    void TearDown() override
    {
        if (display_)
            XCloseDisplay(display_);
    }

    // Types `text` at the session and waits until the X client got it all.
    bool typedIntoTheDesk(const std::string& text)
    {
        desk_->typedBelow();
        keyboard_->typeText(text);
        std::string typed;
        return waitFor([&] { return (typed += desk_->typedBelow()).find(text) != std::string::npos; }, 3s);
    }
    // The widget program of the session, started as a desktop starts it:
    // no platform named, Wayland's display in its environment.
    testing::NotchOnX11 startNotch()
    {
        return testing::NotchOnX11(session_->xwaylandDisplay(),
            {{"QT_QPA_PLATFORM", ""}, {"WAYLAND_DISPLAY", session_->waylandDisplay()},
                {"XDG_RUNTIME_DIR", session_->runtimeDirectory().string()}, {"XDG_SESSION_TYPE", "wayland"}});
    }
    bool panelShown() { return testing::findPanel(display_, DefaultRootWindow(display_)).has_value(); }
    // Under Xwayland the widget holds the keyboard by an active grab, which
    // refuses another client's grab while it lasts.
    bool widgetHoldsTheKeyboard()
    {
        int answer = XGrabKeyboard(display_, DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (answer == GrabSuccess)
            XUngrabKeyboard(display_, CurrentTime);
        XFlush(display_);
        return answer == AlreadyGrabbed;
    }
    // Double taps until the widget is on Xwayland's screen (the program may
    // still be starting) and holds the keyboard, which it takes a moment
    // after its window shows.
    bool openByDoubleTap()
    {
        return waitFor(
                   [&] {
                       keyboard_->doubleTapRightSuper();
                       return waitFor([&] { return panelShown(); }, 1s);
                   },
                   15s)
            && waitFor([&] { return widgetHoldsTheKeyboard(); }, 5s);
    }
    std::optional<nlohmann::json> typePrompt(testing::NotchOnX11& notch, const std::string& text)
    {
        keyboard_->typeText(text);
        keyboard_->type(XK_Return);
        return notch.next("prompt");
    }

    std::unique_ptr<mirel::testing::XvfbServer> outer_;
    std::unique_ptr<mirel::testing::WestonSession> session_;
    std::optional<X11Desk> keyboard_;
    std::optional<X11Desk> desk_;
    Display* display_ = nullptr;
};

TEST_F(NotchInAWaylandSession, RunsThroughXwaylandOpensByTheDoubleTapAndTakesTheTyping)
{
    auto notch = startNotch();
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    // On Wayland itself the widget would have no window on Xwayland's screen.
    ASSERT_TRUE(openByDoubleTap()) << "the widget did not open on Xwayland";

    auto prompt = typePrompt(notch, "hello");
    ASSERT_TRUE(prompt) << "the typing did not reach the field";
    EXPECT_EQ((*prompt)["text"], "hello");
    EXPECT_EQ(desk_->typedBelow().find("hello"), std::string::npos) << "the X client got the typing too";

    keyboard_->type(XK_Escape);
    EXPECT_TRUE(waitFor([&] { return !panelShown(); }, 5s)) << "Escape did not close the widget";
    EXPECT_TRUE(typedIntoTheDesk("back")) << "Escape did not give the keyboard back";
}

TEST_F(NotchInAWaylandSession, LetsGoOfTheKeyboardOnAClickElsewhereAndTakesItBackOnAClickOnTheField)
{
    auto notch = startNotch();
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    ASSERT_TRUE(openByDoubleTap()) << "the widget did not open on Xwayland";
    auto prompt = typePrompt(notch, "first");
    ASSERT_TRUE(prompt);
    EXPECT_EQ((*prompt)["text"], "first");

    // The X client, clicked, has the keyboard while the widget stays open
    // (once the widget has heard of the click).
    keyboard_->click(100, kHeight - 100);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(typedIntoTheDesk("elsewhere")) << "the click elsewhere left the keyboard with the widget";
    ASSERT_TRUE(panelShown());

    // Answered, the field sends again; a click on it takes the keyboard back.
    ASSERT_TRUE(notch.answer(*prompt, "ok"));
    keyboard_->click(kField.x(), kField.y());
    ASSERT_TRUE(waitFor([&] { return widgetHoldsTheKeyboard(); }, 5s)) << "the click on the field took no keyboard";
    auto again = typePrompt(notch, "again");
    ASSERT_TRUE(again) << "the typing after the click did not reach the field";
    EXPECT_EQ((*again)["text"], "again");
    EXPECT_EQ(desk_->typedBelow().find("again"), std::string::npos) << "the X client got the typing too";

    notch.child().closeInput();
    EXPECT_TRUE(notch.child().waitExit(10s).has_value());
}

} // namespace
} // namespace mirel::notch

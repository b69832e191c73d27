// The widget that ends while it is open comes back open, with the typing, in
// the Wayland sessions of KDE Plasma (KWin) and GNOME (GNOME Shell), each
// compositor nested in a private X server whose keyboard it takes, with
// Xwayland for X clients. mirel-desktop runs there through its page bridge
// with the real widget program; an X client of the session had the keyboard
// before the widget opened. The widget is killed while the user works in
// it: the next one takes the keyboard by itself, and what the user types
// goes on in the tab they were in. Screens are kept in
// build/widget-restore-wayland/.

#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/desktop_bridge.h"
#include "tests/support/nested_desktop.h"
#include "tests/support/nested_x_client.h"
#include "tests/support/process_tree.h"
#include "tests/support/xvfb.h"
// Last: these bring Xlib's macros.
#include "tests/support/x11_desk.h"
#include <X11/Xatom.h>

namespace mirel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::NestedDesktop;
using testing::waitFor;
using testing::X11Desk;

constexpr int kWidth = 1280;
constexpr int kHeight = 800;
// On the X client of the session, below the widget.
constexpr int kDeskX = kWidth / 2;
constexpr int kDeskY = kHeight - 60;

const json kConfig = {{"type", "config"}, {"agents", json::array({{{"id", "agent-1"}, {"name", "Mirel"}}})},
    {"menuModels", json::array({{{"id", "m"}, {"name", "Model"}, {"capabilities", {"chat"}}, {"size", "1 GB"}}})}};

class WidgetRestoreInAWaylandDesktop : public testing::DesktopBridge,
                                       public ::testing::WithParamInterface<NestedDesktop::Kind> {
protected:
    void SetUp() override
    {
        DesktopBridge::SetUp();
        std::string missing = NestedDesktop::missing(GetParam());
        if (!missing.empty())
            GTEST_SKIP() << "not installed: " << missing;
        if (auto why = testing::startNestedDesktop(GetParam(), {kWidth, kHeight}, outer_, session_); !why.empty())
            GTEST_SKIP() << why;
        ASSERT_NO_FATAL_FAILURE(testing::openTheSessionsXClient(*session_, outer_->display(), keyboard_, desk_, display_));
        ASSERT_TRUE(testing::deskTakesTheKeyboard(*keyboard_, *desk_, kDeskX, kDeskY))
            << NestedDesktop::name(GetParam()) << " did not give the X client the keyboard:\n"
            << session_->log();

        // The real widget program in place of the fake one.
        auto program = testing::installedProgram(resources_.path());
        std::filesystem::remove(program);
        std::filesystem::create_symlink(
            testing::buildInstallation() / testing::kNotchProgram, program);
        auto environment = session_->clientEnvironment();
        environment.emplace_back("QT_QPA_PLATFORM", "xcb");
        environment.emplace_back("XDG_CONFIG_HOME", (home_ / "config").string());
        start(environment);
    }
    void TearDown() override
    {
        if (desktop_ && !desktop_->waitExit(0ms))
            desktop_->kill(SIGKILL);
        testing::closeTheSessionsXClient(display_);
    }
    // The desktop's running widget other than `gone`; -1 when none runs.
    pid_t widgetOtherThan(pid_t gone)
    {
        for (pid_t child : testing::childrenOf(desktop_->pid())) {
            if (child != gone && testing::isRunning(child) && testing::processName(child) == "mirel-notch")
                return child;
        }
        return -1;
    }
    // Whether the compositor's active window is one of `widget`'s (its
    // hidden window, which takes the keyboard for it): keys then reach it.
    bool activeWindowIsOf(pid_t widget) { return testing::activeWindowIsOf(display_, widget); }
    // Types `text` and Return at the session once `widget` has the keyboard;
    // the prompt it sends, or null. GNOME Shell hands Xwayland the keyboard
    // only on the window's second activation, a quarter of a second after
    // the first: the keys wait for it, as a user's would.
    json askThrough(pid_t widget, const std::string& text, std::chrono::milliseconds limit)
    {
        if (!waitFor([&] { return activeWindowIsOf(widget); }, limit))
            return json();
        std::this_thread::sleep_for(400ms);
        keyboard_->typeText(text);
        keyboard_->type(XK_Return);
        json prompt = take([](const json& line) {
            return line.contains("payload") && line["payload"].is_object()
                && line["payload"].value("type", "") == "prompt";
        });
        return prompt.is_null() ? prompt : prompt["payload"];
    }
    void picture(const std::string& name)
    {
        testing::keepPicture(*keyboard_, "widget-restore-wayland", GetParam(), name);
    }

    std::unique_ptr<testing::XvfbServer> outer_;
    std::unique_ptr<NestedDesktop> session_;
    std::optional<X11Desk> keyboard_;
    std::optional<X11Desk> desk_;
    Display* display_ = nullptr;
};

TEST_P(WidgetRestoreInAWaylandDesktop, AWidgetKilledWhileOpenComesBackOpenWithTheTyping)
{
    EXPECT_EQ(send(1, kConfig), json({{"id", 1}, {"resolve", nullptr}}));
    pid_t widget = widgetOtherThan(-1);
    ASSERT_GT(widget, 0) << "the message did not start the widget";
    ASSERT_TRUE(waitFor(
        [&] {
            EXPECT_EQ(send(2, {{"type", "open-widget"}}), json({{"id", 2}, {"resolve", nullptr}}));
            return waitFor([&] { return activeWindowIsOf(widget); }, 2s);
        },
        30s))
        << "the widget did not open";
    json asked = askThrough(widget, "alpha", 10s);
    ASSERT_TRUE(asked.is_object()) << "the typing did not reach the widget";
    EXPECT_EQ(send(3, {{"type", "reply"}, {"id", asked["id"]}, {"tabId", asked["tabId"]}, {"text", "Alpha."},
                          {"failed", false}, {"media", json::array()}}),
        json({{"id", 3}, {"resolve", nullptr}}));
    picture("1-answered");

    ASSERT_EQ(::kill(widget, SIGKILL), 0);
    pid_t next = -1;
    ASSERT_TRUE(waitFor([&] { return (next = widgetOtherThan(widget)) > 0; }, 10s)) << "no new widget";
    json again = askThrough(next, "bravo", 20s);
    picture("2-restored");
    ASSERT_TRUE(again.is_object()) << "the new widget did not come back open with the typing";
    EXPECT_EQ(again["text"], "bravo");
    EXPECT_EQ(again["tabId"], asked["tabId"]) << "not in the tab the user was in";
}

INSTANTIATE_TEST_SUITE_P(Compositors, WidgetRestoreInAWaylandDesktop,
    ::testing::Values(NestedDesktop::Kind::Kwin, NestedDesktop::Kind::GnomeShell),
    [](const ::testing::TestParamInfo<NestedDesktop::Kind>& kind) {
        return kind.param == NestedDesktop::Kind::Kwin ? std::string("KWin") : std::string("GnomeShell");
    });

} // namespace
} // namespace mirel

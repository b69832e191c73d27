// mirel-notch under the window managers people run (each one that is
// installed): the widget opens centred at the top of the screen without
// decorations, takes the typing, gives the keyboard back to the window
// that had it when Escape closes it, and neither it nor the menu's status
// button is listed among the desktop's windows; "About Mirel" is a framed
// dialog with the icon, whose title the title bar has room for.

#include <gtest/gtest.h>

#include <thread>

#include "common/process/process.h"
#include "native/notch/menu/view/status/PopupPlacement.h"
#include "native/notch/menu/view/status/StatusButton.h"
#include "native/notch/testing/NotchOnX11.h"
#include "native/notch/testing/Snapshot.h"
#include "native/notch/testing/WindowManagerFixture.h"
#include "tests/support/x11_desk.h"
#include "tests/support/xvfb.h"
// Last: they bring Xlib's macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include "native/notch/testing/MenuOnScreen.h"
#include "native/notch/testing/PanelOnX11.h"

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;
using mirel::testing::ChildHarness;
using mirel::testing::waitFor;
using mirel::testing::X11Desk;
using testing::NotchUnderAWindowManager;
using testing::findPanel;
using testing::Placed;

constexpr int kWidth = NotchUnderAWindowManager::kWidth;
constexpr int kHeight = NotchUnderAWindowManager::kHeight;

// What `wmctrl -l` lists: one line per window the manager offers the user.
std::vector<std::string> listedWindows(const std::string& display)
{
    auto program = mirel::findExecutable("wmctrl");
    if (!program)
        return {"wmctrl is not installed"};
    ChildHarness wmctrl({.executable = *program, .arguments = {"-l"}, .environment = {{"DISPLAY", display}}});
    std::vector<std::string> lines;
    while (auto line = wmctrl.readLine(60s))
        lines.push_back(*line);
    return lines;
}

TEST_P(NotchUnderAWindowManager, OpensCentredTakesTheTypingAndStaysOutOfTheWindowList)
{
    const auto& server = server_;
    Display* display = display_;

    // A window of another program has the keyboard.
    X11Desk desk(server->display());
    ASSERT_TRUE(desk.ok());
    ASSERT_TRUE(waitFor(
        [&] {
            desk.activateBelow();
            return desk.focusIsBelow();
        },
        60s))
        << "the other window did not get the keyboard";

    testing::NotchOnX11 notch(server->display());
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();

    desk.doubleTapRightSuper();
    std::optional<Placed> panel;
    ASSERT_TRUE(waitFor([&] { return (panel = findPanel(display, DefaultRootWindow(display))).has_value(); }, 60s))
        << "the widget did not open";
    // Centred at the top; a title bar or border would push it down or aside.
    EXPECT_EQ(panel->y, 0);
    EXPECT_EQ(panel->x + panel->width / 2, kWidth / 2);
    EXPECT_EQ(panel->width, 980);

    ASSERT_TRUE(waitFor([&] { return desk.panelHasFocus(); }, 60s)) << "the widget did not take the keyboard";
    desk.typeText("hello");
    desk.type(XK_Return);
    auto prompt = notch.next("prompt");
    ASSERT_TRUE(prompt);
    EXPECT_EQ((*prompt)["text"], "hello");

    for (const auto& line : listedWindows(server->display()))
        EXPECT_EQ(line.find("Mirel"), std::string::npos) << "listed: " << line;

    desk.type(XK_Escape);
    EXPECT_TRUE(waitFor([&] { return desk.focusIsBelow(); }, 60s)) << "Escape did not give the keyboard back";
}

// The widget is out of the window manager's hands, so no click gives it the
// keyboard: it takes the keyboard itself when its field is clicked, and
// keeps it through a reply.
TEST_P(NotchUnderAWindowManager, KeepsTheKeyboardAfterAReplyAndTakesItBackOnAClick)
{
    X11Desk desk(server_->display());
    ASSERT_TRUE(desk.ok());
    ASSERT_TRUE(waitFor(
        [&] {
            desk.activateBelow();
            return desk.focusIsBelow();
        },
        60s))
        << "the other window did not get the keyboard";
    testing::NotchOnX11 notch(server_->display());
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    auto typePrompt = [&](const std::string& text) {
        desk.typeText(text);
        desk.type(XK_Return);
        return notch.next("prompt");
    };

    desk.doubleTapRightSuper();
    ASSERT_TRUE(waitFor([&] { return desk.panelHasFocus(); }, 60s)) << "the widget did not take the keyboard";
    auto prompt = typePrompt("hello");
    ASSERT_TRUE(prompt);
    ASSERT_TRUE(notch.answer(*prompt, "worldx help with andw model local hello"));
    ASSERT_TRUE(notch.tookInAllSent()) << "the widget never took the reply in";

    auto next = typePrompt("more");
    ASSERT_TRUE(next) << "typing after the reply did not reach the field";
    EXPECT_EQ((*next)["text"], "more");
    ASSERT_TRUE(notch.answer(*next, "ok"));

    // The other window, clicked, has the keyboard; a click on the prompt
    // field brings it back to the widget.
    desk.click(100, kHeight - 100);
    ASSERT_TRUE(waitFor([&] { return desk.focusIsBelow(); }, 60s)) << "the click did not activate the other window";
    desk.click(kWidth / 2 - 40, 55);
    ASSERT_TRUE(waitFor([&] { return desk.panelHasFocus(); }, 60s)) << "the click on the field left the keyboard elsewhere";
    auto clicked = typePrompt("ABC");
    ASSERT_TRUE(clicked) << "the typing went elsewhere";
    EXPECT_EQ((*clicked)["text"], "ABC");

    desk.type(XK_Escape);
    EXPECT_TRUE(waitFor([&] { return desk.focusIsBelow(); }, 60s)) << "Escape did not give the keyboard back";
}

// A top-level window of this title and its place on the root, frame and all.
struct Framed {
    ::Window client = 0;
    QRect area; // the client area on the screen
    QRect frame; // with the manager's decorations
};

std::optional<Framed> findTitled(Display* display, ::Window window, const std::string& wanted)
{
    return testing::findInTree(display, window, [&](::Window candidate) -> std::optional<Framed> {
        XWindowAttributes attributes{};
        if (testing::titleOf(display, candidate) != wanted || !XGetWindowAttributes(display, candidate, &attributes)
            || attributes.map_state != IsViewable)
            return std::nullopt;
        int x = 0, y = 0;
        ::Window child = 0;
        XTranslateCoordinates(display, candidate, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        Framed found{candidate, QRect(x, y, attributes.width, attributes.height), {}};
        Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        QMargins frame;
        if (XGetWindowProperty(display, candidate, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after,
                &data) == Success && data && count == 4) {
            const auto* sides = reinterpret_cast<const long*>(data);
            frame = QMargins(int(sides[0]), int(sides[2]), int(sides[1]), int(sides[3]));
        }
        if (data)
            XFree(data);
        found.frame = found.area.marginsAdded(frame);
        return found;
    });
}

// "About Mirel" from the status button's application menu: a framed dialog
// with the program's icon, as wide as its title needs in the title bar.
TEST_P(NotchUnderAWindowManager, AboutShowsTheIconInADialogItsTitleFits)
{
    X11Desk desk(server_->display());
    ASSERT_TRUE(desk.ok());
    testing::NotchOnX11 notch(server_->display());
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    ASSERT_TRUE(notch.child().writeJson({{"type", "config"}, {"appVersion", "0.2.0"},
        {"agents", nlohmann::json::array({{{"id", "agent-1"}, {"name", "Mirel"}}})}}));

    QRect button = statusButtonGeometry(QRect(0, 0, kWidth, kHeight), QSize(StatusButton::kSide, StatusButton::kSide));
    std::optional<Framed> about;
    ASSERT_TRUE(waitFor(
        [&] {
            desk.click(button.center().x(), button.center().y(), 3);
            std::this_thread::sleep_for(300ms);
            desk.tap(desk.code(XK_Down)); // the first item, "About Mirel"
            desk.tap(desk.code(XK_Return));
            return waitFor([&] { return (about = findTitled(display_, DefaultRootWindow(display_), "About Mirel")).has_value(); }, 3s);
        },
        60s))
        << "no About dialog";
    // The icon: the brand's gradient, in colour, in the dialog, once the
    // dialog is drawn in its frame.
    testing::MenuOnScreen screen(desk, QSize(kWidth, kHeight));
    int coloured = 0;
    waitFor(
        [&] {
            about = findTitled(display_, DefaultRootWindow(display_), "About Mirel");
            if (!about)
                return false;
            QImage client = screen.capture(about->area);
            coloured = 0;
            for (int y = 0; y < client.height(); ++y) {
                for (int x = 0; x < client.width(); ++x) {
                    QColor c = client.pixelColor(x, y);
                    coloured += std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 80;
                }
            }
            return coloured > 1000 && about->area.top() > about->frame.top();
        },
        60s);
    ASSERT_TRUE(about);
    QImage shot = screen.capture(about->frame);
    ASSERT_FALSE(shot.isNull());
    testing::recordSnapshot(mirel::testing::buildDirectory() / "menu-snapshots", std::string("about-") + GetParam(), shot);
    EXPECT_GT(coloured, 1000) << "no icon";
    // The title bar holds the title's width in a bold 13-pixel face and the
    // manager's buttons, each about as wide as the bar is high.
    int bar = about->area.top() - about->frame.top();
    EXPECT_GT(bar, 0) << "no title bar";
    EXPECT_GE(about->area.width(), 100 + 4 * bar) << "the title is cut short";
    notch.child().closeInput();
    EXPECT_TRUE(notch.child().waitExit(60s).has_value());
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, NotchUnderAWindowManager, ::testing::Values("openbox", "xfwm4", "metacity"),
    [](const ::testing::TestParamInfo<const char*>& manager) { return std::string(manager.param); });

} // namespace
} // namespace mirel::notch

// mirel-notch under the window managers people run (each one that is
// installed): the widget opens centred at the top of the screen without
// decorations, takes the typing, gives the keyboard back to the window
// that had it when Escape closes it, and neither it nor the menu's status
// button is listed among the desktop's windows; "About Mirel" is a framed
// dialog with the icon, whose title the title bar has room for.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "common/process/process.h"
#include "native/notch/menu/view/status/PopupPlacement.h"
#include "native/notch/menu/view/status/StatusButton.h"
#include "native/notch/testing/FieldCue.h"
#include "native/notch/testing/CardOnScreen.h"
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
#include "native/notch/testing/ReplyCopying.h"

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
    ASSERT_TRUE(desk.giveBelowTheKeyboard(60s))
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
    ASSERT_TRUE(desk.giveBelowTheKeyboard(60s))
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

// The field's cue (its icon's colours, the beam, the blinking caret) tells
// where the typing goes: grey once another window is clicked, in colour
// again once the field is, and in colour when "Open chat" in the status
// button's menu opens the widget with the keyboard. Without and with a
// compositing manager, whose pictures are kept for a reader.
using TheFieldsCue = NotchUnderAWindowManager;

TEST_P(TheFieldsCue, ShowsWhereTheTypingGoes)
{
    X11Desk desk(server_->display());
    const testing::CueLook cue = testing::cueOnScreen(desk, testing::promptRowOnAScreen(kWidth));
    ASSERT_TRUE(desk.ok());
    ASSERT_TRUE(desk.giveBelowTheKeyboard(5s))
        << "the other window did not get the keyboard";
    testing::NotchOnX11 notch(server_->display());
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    std::string name = GetParam();
    std::replace(name.begin(), name.end(), '+', '-');
    auto picture = [&](const std::string& state) {
        auto folder = mirel::testing::buildDirectory() / "notch-field-cue";
        std::filesystem::create_directories(folder);
        desk.saveScreenshot(folder / (name + "-" + state + ".png"));
    };
    auto typePrompt = [&](const std::string& text) {
        desk.typeText(text);
        desk.type(XK_Return);
        return notch.next("prompt");
    };

    ASSERT_TRUE(desk.openPanelByDoubleTap(10s)) << "the widget did not open";
    EXPECT_TRUE(testing::showsItHasTheTyping(cue, 5s)) << "opened with the keyboard";
    picture("typing-here");

    desk.click(100, kHeight - 100);
    ASSERT_TRUE(waitFor([&] { return desk.focusIsBelow(); }, 5s)) << "the click did not activate the other window";
    EXPECT_TRUE(testing::showsItHasNoTyping(cue, 5s)) << "the field shows the typing the other window has";
    picture("typing-elsewhere");

    desk.click(kWidth / 2 - 40, 55);
    ASSERT_TRUE(waitFor([&] { return desk.panelHasFocus(); }, 5s)) << "the click on the field left the keyboard elsewhere";
    EXPECT_TRUE(testing::showsItHasTheTyping(cue, 5s)) << "after a click on the field";

    desk.type(XK_Escape);
    ASSERT_TRUE(waitFor([&] { return desk.focusIsBelow(); }, 5s)) << "Escape did not give the keyboard back";
    // "Open chat", the menu's second item.
    QRect button = statusButtonGeometry(QRect(0, 0, kWidth, kHeight), QSize(StatusButton::kSide, StatusButton::kSide));
    ASSERT_TRUE(waitFor(
        [&] {
            desk.click(button.center().x(), button.center().y(), 3);
            std::this_thread::sleep_for(300ms);
            desk.tap(desk.code(XK_Down));
            desk.tap(desk.code(XK_Down));
            desk.tap(desk.code(XK_Return));
            return waitFor([&] { return findPanel(display_, DefaultRootWindow(display_)).has_value(); }, 3s);
        },
        20s))
        << "Open chat did not open the widget";
    ASSERT_TRUE(waitFor([&] { return desk.panelHasFocus(); }, 5s)) << "Open chat gave the widget no keyboard";
    EXPECT_TRUE(testing::showsItHasTheTyping(cue, 5s)) << "opened with Open chat";
    picture("open-chat");
    auto prompt = typePrompt("chat");
    ASSERT_TRUE(prompt) << "the typing did not reach the field";
    EXPECT_EQ((*prompt)["text"], "chat");
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, TheFieldsCue,
    ::testing::Values("openbox", "xfwm4", "openbox+xcompmgr", "xfwm4+xcompmgr"), testing::windowManagerName);

// The open widget with a reply in its card, over another program's window
// that had the keyboard.
class NotchWithAReplyUnderAWindowManager : public NotchUnderAWindowManager {
protected:
    void SetUp() override
    {
        NotchUnderAWindowManager::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(openTheDeskBelow(desk_, testing::kDesktop));
        ASSERT_TRUE(waitFor(
            [&] {
                desk_->activateBelow();
                return desk_->focusIsBelow();
            },
            5s));
        notch_.emplace(server_->display());
        ASSERT_TRUE(notch_->readyWithOneAgent()) << notch_->child().startError();
        ASSERT_TRUE(desk_->openPanelByDoubleTap(10s)) << "the widget did not open";
    }
    void TearDown() override
    {
        notch_.reset();
        desk_.reset();
        NotchUnderAWindowManager::TearDown();
    }
    // Sends `prompt` and answers it with `reply`; true once the card shows
    // the reply.
    bool exchange(const std::string& prompt, const std::string& reply)
    {
        desk_->typeText(prompt);
        desk_->type(XK_Return);
        auto sent = notch_->next("prompt");
        return sent && (*sent)["text"] == prompt
            && testing::answeredCard(*desk_, {kWidth, kHeight}, kField.y(), [&] { return notch_->answer(*sent, reply); })
                   .has_value();
    }
    std::optional<QRect> drawnCard() { return testing::drawnCard(*desk_, {kWidth, kHeight}, kField.y()); }

    static constexpr QPoint kField{kWidth / 2 - 40, 55};
    std::optional<X11Desk> desk_;
    std::optional<testing::NotchOnX11> notch_;
};

// Clicks just beside the card reach the window below, through the widget's
// input shape whether or not a compositing manager blends its window.
TEST_P(NotchWithAReplyUnderAWindowManager, AClickJustBesideTheCardReachesTheWindowBelow)
{
    ASSERT_TRUE(exchange("tall", "One.\n\nTwo.\n\nThree.\n\nFour.")) << "no reply in the card";
    auto card = drawnCard();
    ASSERT_TRUE(card);
    for (const testing::ClickBesideTheCard& click : testing::clicksOnAndBesideTheCard(*card)) {
        SCOPED_TRACE(click.where);
        desk_->belowWasClicked();
        desk_->click(click.at.x(), click.at.y());
        if (click.reachesBelow)
            EXPECT_TRUE(waitFor([&] { return desk_->belowWasClicked(); }, 3s)) << "the click did not reach the window";
        else
            EXPECT_FALSE(waitFor([&] { return desk_->belowWasClicked(); }, 1s)) << "the card let the click through";
        EXPECT_TRUE(findPanel(display_, DefaultRootWindow(display_)).has_value());
    }
}

// Copy from the reply, each way users copy: the clipboard holds the reply.
TEST_P(NotchWithAReplyUnderAWindowManager, TheReplysMenuAndTheCopyKeysCopyItsText)
{
    int round = 0;
    for (const testing::ReplyCopying& each : testing::replyCopyings()) {
        SCOPED_TRACE(each.reply);
        if (++round > 1) {
            desk_->click(kField.x(), kField.y());
            ASSERT_TRUE(waitFor([&] { return desk_->panelHasFocus(); }, 5s)) << "the field did not take the keyboard";
        }
        ASSERT_TRUE(exchange("copy" + std::to_string(round), each.reply)) << "no reply in the card";
        auto card = drawnCard();
        ASSERT_TRUE(card);
        auto text = testing::replyTextStart(*desk_, *card);
        ASSERT_TRUE(text) << "no reply text";
        ASSERT_TRUE(testing::copyTheReply(*desk_, display_, *card, *text, each));
        std::optional<std::string> clipboard;
        EXPECT_TRUE(waitFor([&] { return (clipboard = desk_->clipboardText(500ms)) == each.reply; }, 5s))
            << "the clipboard holds: " << clipboard.value_or("(nothing)");
    }
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, NotchWithAReplyUnderAWindowManager,
    ::testing::Values("openbox", "xfwm4", "openbox+xcompmgr", "xfwm4+xcompmgr"), testing::windowManagerName);

INSTANTIATE_TEST_SUITE_P(WindowManagers, NotchUnderAWindowManager, ::testing::Values("openbox", "xfwm4", "metacity"),
    testing::windowManagerName);

} // namespace
} // namespace mirel::notch

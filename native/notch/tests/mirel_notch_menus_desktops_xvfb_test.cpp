// mirel-notch's own menus and its About dialog on the desktops where users
// meet them: KDE's and GNOME's Wayland sessions (each compositor nested in a
// private X server whose keyboard and mouse it takes, with Xwayland for X
// clients) and the X11 window managers people run.
//
// The status button's right-click menu closes as the menu panel does: on a
// click on another window, X or Wayland, and on Escape, which goes to no
// other window (a click on the empty desktop neither compositor tells X
// of); a second right click on the button closes it and chooses
// nothing. After the reply's own menu the copy keys copy the reply,
// whichever window had the keyboard before. "About Mirel" shows one dialog,
// however often it is chosen; the widget opened by the double tap while it
// shows stands clear of it, and Escape closes the widget and gives the
// keyboard back to the window the user was in.

#include <gtest/gtest.h>

#include <QLibraryInfo>
#include <QPoint>
#include <QRect>

#include <filesystem>
#include <thread>

#include "native/notch/menu/view/status/PopupPlacement.h"
#include "native/notch/menu/view/status/StatusButton.h"
#include "native/notch/testing/CardOnScreen.h"
#include "native/notch/testing/NotchOnX11.h"
#include "native/notch/testing/WaylandSessionFixture.h"
#include "native/notch/testing/WindowManagerFixture.h"
#include "tests/support/nested_desktop.h"
#include "tests/support/nested_x_client.h"
#include "tests/support/x11_desk.h"
// Last: they bring Xlib's macros.
#include "native/notch/testing/PanelOnX11.h"
#include "native/notch/testing/NestedSessionWindows.h"
#include "native/notch/testing/ReplyCopying.h"
#include <X11/Xatom.h>

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;
using mirel::testing::ChildHarness;
using mirel::testing::NestedDesktop;
using mirel::testing::waitFor;
using mirel::testing::X11Desk;
using testing::windowsTitled;

constexpr int kWidth = testing::InAWaylandSession::kWidth;
constexpr int kHeight = testing::InAWaylandSession::kHeight;
// The open widget's prompt field, in its row at the top of the screen.
constexpr int kPromptRow = 55;
// Inside the widget's window, well below its card: nothing of it is drawn.
constexpr QPoint kBelowTheCard{kWidth / 2, kHeight / 2 + 100};
// The status button's menu: "About Mirel", "Open chat", a line, "Quit Mirel".
constexpr int kAboutRow = 0;

// The open widget's window: titled "Mirel", wider than the status button.
std::optional<QRect> widgetWindow(Display* display)
{
    auto windows = windowsTitled(display, "Mirel", 200);
    return windows.empty() ? std::nullopt : std::optional<QRect>(windows.front());
}

// The column the open widget takes on the screen: as wide as its prompt
// row, found in the pixels of that row (under X11 its window is a
// transparent sheet much wider than what it draws), down to the screen's
// bottom, where its card may grow. None while no prompt row shows.
std::optional<QRect> widgetColumn(mirel::testing::X11Desk& screen)
{
    constexpr int kBeside = 300; // from the middle of the screen: beside the widget
    const int middle = kWidth / 2;
    QImage row = testing::capture(screen, QRect(0, kPromptRow, kWidth, 1));
    if (row.isNull())
        return std::nullopt;
    const QRgb below = row.pixel(middle - kBeside, 0);
    int left = middle - kBeside, right = middle + kBeside;
    while (left < middle && row.pixel(left, 0) == below)
        ++left;
    while (right > middle && row.pixel(right, 0) == below)
        --right;
    if (right - left < 100)
        return std::nullopt;
    return QRect(QPoint(left, 0), QPoint(right, kHeight - 1));
}

std::string described(const std::optional<QRect>& rect)
{
    if (!rect)
        return "(none)";
    return std::to_string(rect->width()) + "x" + std::to_string(rect->height()) + "+" + std::to_string(rect->x()) + "+"
        + std::to_string(rect->y());
}

// Whether the About dialog stands clear of the widget's column.
bool clearOfTheWidget(const QRect& about, const QRect& widget)
{
    return about.right() < widget.left() || about.left() > widget.right();
}

// ---------------------------------------------------------------------------
// The Wayland sessions: one compositor started for every test of a desktop.

class MenusInAWaylandDesktop : public testing::FromTheSessionsXClient {
protected:
    MenusInAWaylandDesktop()
        : FromTheSessionsXClient({.keptForTheSuite = true})
    {
    }
    void TearDown() override
    {
        wayland_.reset();
        FromTheSessionsXClient::TearDown();
    }

    bool typedIntoTheDesk(const std::string& text) { return mirel::testing::typedIntoTheDesk(*keyboard_, *desk_, text); }
    // Whether the Wayland window was typed `text` within `limit`; what it
    // was typed before is passed over.
    bool waylandWindowGot(const std::string& text, std::chrono::milliseconds limit = 3s)
    {
        return testing::waylandWindowTyped(*wayland_, waylandTyped_, text, limit);
    }
    bool waylandWindowClicked()
    {
        return waitFor([&] { return wayland_->readLine(200ms) == "clicked"; }, 5s);
    }
    // A Wayland window of the session, maximised under the widget, which
    // then has the keyboard.
    void startWaylandWindow()
    {
        auto started = testing::startWaylandWindow(
            *session_, wayland_, waylandTyped_, display_, desk_->below(), *keyboard_, kBelowTheCard);
        if (!started)
            picture("wayland-window");
        ASSERT_TRUE(started);
    }
    std::optional<QRect> statusButton() { return testing::statusButtonWindow(display_); }
    std::optional<QRect> popUpMenu() { return testing::findPopUpMenu(display_); }
    // A right click on the lower half of the status button, where users
    // click as often as on the upper one: its menu, once drawn.
    std::optional<QRect> statusMenuOpens()
    {
        std::optional<QRect> button;
        if (!waitFor([&] { return (button = statusButton()).has_value(); }, 15s))
            return std::nullopt;
        // A menu shown last may still be on the compositor's screen.
        waitFor([&] { return !popUpMenu(); }, 5s);
        rightClickOnTheButton_ = QPoint(button->center().x(), button->bottom() - 5);
        keyboard_->click(rightClickOnTheButton_.x(), rightClickOnTheButton_.y(), 3);
        std::optional<QRect> menu;
        if (!waitFor([&] { return (menu = popUpMenu()).has_value(); }, 5s)) {
            picture("status-menu");
            return std::nullopt;
        }
        std::this_thread::sleep_for(300ms); // drawn
        return menu;
    }
    // Whether the compositor's active window is one of the program's: a
    // menu that holds the keyboard has it. GNOME Shell hands the keys a
    // moment after.
    bool activeWindowIsTheNotchs(testing::NotchOnX11& notch)
    {
        return testing::activeWindowIsOf(display_, notch.child().pid());
    }
    bool notchHasTheKeyboard(testing::NotchOnX11& notch)
    {
        if (!waitFor([&] { return activeWindowIsTheNotchs(notch); }, 5s))
            return false;
        std::this_thread::sleep_for(400ms);
        return true;
    }
    std::optional<unsigned long> propertyOf(::Window window, const char* name, Atom type)
    {
        return testing::windowProperty(display_, window, name, type);
    }
    bool widgetShown() { return widgetWindow(display_).has_value(); }
    bool openByDoubleTap(testing::NotchOnX11& notch)
    {
        return doubleTapUntil([&] { return widgetShown(); }) && notchHasTheKeyboard(notch);
    }
    bool exchange(testing::NotchOnX11& notch, const std::string& prompt, const std::string& reply)
    {
        keyboard_->typeText(prompt);
        keyboard_->type(XK_Return);
        auto sent = notch.next("prompt");
        if (!sent || (*sent)["text"] != prompt)
            return false;
        bool shown = testing::answeredCard(*keyboard_, {kWidth, kHeight}, kPromptRow,
                         [&] { return notch.answer(*sent, reply); })
                         .has_value();
        if (!shown)
            picture("reply-" + prompt);
        return shown;
    }
    // Right click on the reply, its Select All, then Control+C once the
    // keyboard is the widget's again: true once another X client reads the
    // reply from the clipboard.
    ::testing::AssertionResult replyCopiedByTheKeys(testing::NotchOnX11& notch, const std::string& reply)
    {
        auto card = testing::drawnCard(*keyboard_, {kWidth, kHeight}, kPromptRow);
        if (!card)
            return ::testing::AssertionFailure() << "no card";
        auto text = testing::replyTextStart(*keyboard_, *card);
        if (!text)
            return ::testing::AssertionFailure() << "no reply text";
        desk_->clipboardText(500ms);
        auto copied = testing::copyTheReply(*keyboard_, display_, *card, *text,
            {reply.c_str(), testing::ReplyCopying::Select::MenusSelectAll, testing::ReplyCopying::Copy::Keys},
            [&] { return notchHasTheKeyboard(notch); });
        if (!copied)
            return copied;
        std::optional<std::string> clipboard;
        if (waitFor([&] { return (clipboard = desk_->clipboardText(500ms)) == reply; }, 5s))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the clipboard holds: " << clipboard.value_or("(nothing)");
    }
    // "About Mirel" from the status button's menu: true once the menu has
    // closed on the click and an About dialog shows. On a loaded machine a
    // menu just shown may not take a click yet: chosen again then.
    bool chooseAbout()
    {
        return waitFor(
            [&] {
                auto menu = popUpMenu();
                if (!menu && !(menu = statusMenuOpens()))
                    return false;
                const int row = menu->height() / 4;
                keyboard_->click(menu->center().x(), menu->top() + row * kAboutRow + row / 2);
                return waitFor([&] { return !popUpMenu() && !windowsTitled(display_, "About Mirel", 100).empty(); }, 5s);
            },
            30s);
    }
    void picture(const std::string& name)
    {
        mirel::testing::keepPicture(*keyboard_, "notch-menus-desktops", GetParam(), name);
    }

    std::optional<ChildHarness> wayland_;
    std::string waylandTyped_;
    QPoint rightClickOnTheButton_;
};

TEST_P(MenusInAWaylandDesktop, TheStatusButtonsMenuClosesOnAClickElsewhereOnEscapeAndOnTheButton)
{
    auto notch = startNotch();
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    startWaylandWindow();
    if (HasFatalFailure())
        return;

    // A click on the Wayland window, which X never hears of.
    ASSERT_TRUE(statusMenuOpens()) << "no menu on the status button";
    EXPECT_TRUE(notchHasTheKeyboard(notch)) << "the menu did not take the keyboard";
    keyboard_->click(kBelowTheCard.x(), kBelowTheCard.y());
    EXPECT_TRUE(waylandWindowClicked()) << "the click did not reach the Wayland window";
    bool closed = waitFor([&] { return !popUpMenu(); }, 5s);
    if (!closed)
        picture("status-menu-after-click");
    EXPECT_TRUE(closed) << "a click on the Wayland window left the menu open";
    keyboard_->typeText("w");
    EXPECT_TRUE(waylandWindowGot("w")) << "the Wayland window clicked did not get the keyboard";

    // Escape, which the Wayland window that had the keyboard never gets.
    ASSERT_TRUE(statusMenuOpens()) << "no menu on the status button";
    EXPECT_TRUE(notchHasTheKeyboard(notch)) << "the menu did not take the keyboard";
    keyboard_->type(XK_Escape);
    closed = waitFor([&] { return !popUpMenu(); }, 5s);
    if (!closed)
        picture("status-menu-after-escape");
    EXPECT_TRUE(closed) << "Escape left the menu open";
    EXPECT_TRUE(waitFor([&] { return !activeWindowIsTheNotchs(notch); }, 5s));
    keyboard_->typeText("e");
    EXPECT_TRUE(waylandWindowGot("e")) << "the Wayland window did not get the keyboard back";
    EXPECT_EQ(waylandTyped_.find('\x1b'), std::string::npos) << "the Escape went to the Wayland window";

    // A second right click on the button, where the menu was opened.
    ASSERT_TRUE(statusMenuOpens()) << "no menu on the status button";
    keyboard_->click(rightClickOnTheButton_.x(), rightClickOnTheButton_.y(), 3);
    closed = waitFor([&] { return !popUpMenu(); }, 5s);
    if (!closed)
        picture("status-menu-after-second-right-click");
    EXPECT_TRUE(closed) << "a second right click on the button left the menu open";
    EXPECT_FALSE(waitFor([&] { return !windowsTitled(display_, "About Mirel", 100).empty(); }, 1500ms))
        << "the second right click chose About Mirel";
    EXPECT_FALSE(popUpMenu()) << "the second right click opened the menu again";
}

// Control+C after the reply's Select All copies the reply, whether an X
// window or a Wayland one had the keyboard when the reply was right-clicked.
TEST_P(MenusInAWaylandDesktop, TheCopyKeysAfterTheReplysMenuCopyItFromAnyWindowsKeyboard)
{
    desk_->colourBelow(testing::kDesktop);
    auto notch = startNotch();
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    ASSERT_TRUE(openByDoubleTap(notch)) << "the widget did not open with the keyboard";
    const std::string reply = "All, then the copy keys: a reply long enough to run over more than one line of the card";
    ASSERT_TRUE(exchange(notch, "copy", reply)) << "no reply in the card";

    // The X window clicked, each time: it has the keyboard, the widget
    // stays open. The right press on the reply races the raw press the
    // widget hears: a few rounds each.
    constexpr int kRounds = 3;
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE(::testing::Message() << "from the X window, round " << round);
        ASSERT_TRUE(mirel::testing::deskTakesTheKeyboard(*keyboard_, *desk_, kDeskSpot.x(), kDeskSpot.y()))
            << "the X window clicked did not get the keyboard";
        ASSERT_TRUE(widgetShown());
        auto copied = replyCopiedByTheKeys(notch, reply);
        if (!copied)
            picture("copy-from-x-window");
        EXPECT_TRUE(copied);
        EXPECT_EQ(desk_->typedBelow().find('c'), std::string::npos) << "the X window got the copy keys";
    }

    startWaylandWindow();
    if (HasFatalFailure())
        return;
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE(::testing::Message() << "from the Wayland window, round " << round);
        if (round > 1) {
            keyboard_->click(kBelowTheCard.x(), kBelowTheCard.y());
            keyboard_->typeText("w");
            ASSERT_TRUE(waylandWindowGot("w")) << "the Wayland window clicked did not get the keyboard";
        }
        ASSERT_TRUE(widgetShown());
        auto copied = replyCopiedByTheKeys(notch, reply);
        if (!copied)
            picture("copy-from-wayland-window");
        EXPECT_TRUE(copied);
        EXPECT_FALSE(waylandWindowGot("c", 300ms)) << "the Wayland window got the copy keys";
    }
}

// About chosen twice shows one dialog; the widget opened by the double tap
// while it shows stands clear of it; Escape closes the widget, leaves About
// and gives the keyboard back to the X window.
TEST_P(MenusInAWaylandDesktop, AboutShowsOnceAndTheWidgetOpensClearOfIt)
{
    auto notch = startNotch();
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    ASSERT_TRUE(chooseAbout()) << "no About dialog";
    ASSERT_TRUE(chooseAbout()) << "About chosen again showed no dialog";
    std::this_thread::sleep_for(1s); // a second dialog mapped late
    EXPECT_EQ(windowsTitled(display_, "About Mirel", 100).size(), 1u) << "About shows more than once";

    // Back to the X window, and the double tap there.
    ASSERT_TRUE(mirel::testing::deskTakesTheKeyboard(*keyboard_, *desk_, kDeskSpot.x(), kDeskSpot.y()))
        << "the X window clicked did not get the keyboard";
    ASSERT_TRUE(openByDoubleTap(notch)) << "the widget did not open with the keyboard";
    auto aboutShown = [&] {
        auto shown = windowsTitled(display_, "About Mirel", 100);
        return shown.empty() ? std::nullopt : std::optional<QRect>(shown.front());
    };
    std::optional<QRect> widget;
    bool clear = waitFor(
        [&] {
            widget = widgetColumn(*keyboard_);
            auto about = windowsTitled(display_, "About Mirel", 100);
            return widget && about.size() == 1 && clearOfTheWidget(about.front(), *widget);
        },
        5s);
    picture(clear ? "about-beside-the-widget" : "about-and-widget");
    EXPECT_TRUE(clear) << "the widget opened over the About dialog: " << described(widget) << " and "
                       << described(aboutShown());

    keyboard_->type(XK_Escape);
    EXPECT_TRUE(waitFor([&] { return !widgetShown(); }, 5s)) << "Escape did not close the widget";
    EXPECT_EQ(windowsTitled(display_, "About Mirel", 100).size(), 1u) << "About went with the widget";
    EXPECT_TRUE(waitFor([&] { return !activeWindowIsTheNotchs(notch); }, 5s));
    EXPECT_TRUE(typedIntoTheDesk("back")) << "Escape did not give the keyboard back to the X window";
}

using mirel::testing::desktopName;

INSTANTIATE_TEST_SUITE_P(Compositors, MenusInAWaylandDesktop,
    ::testing::Values(NestedDesktop::Kind::Kwin, NestedDesktop::Kind::GnomeShell), desktopName);

// ---------------------------------------------------------------------------
// The X11 window managers, with and without a compositing manager.

using MenusUnderAWindowManager = testing::NotchUnderAWindowManager;

TEST_P(MenusUnderAWindowManager, TheStatusMenuAndAboutAsUsersMeetThem)
{
    X11Desk desk(server_->display());
    ASSERT_TRUE(desk.ok());
    testing::NotchOnX11 notch(server_->display());
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    auto picture = [&](const std::string& name) {
        auto folder = mirel::testing::buildDirectory() / "notch-menus-desktops";
        std::filesystem::create_directories(folder);
        desk.saveScreenshot(folder / (testing::windowManagerName({GetParam(), 0}) + "-" + name + ".png"));
    };
    const QRect button
        = statusButtonGeometry(QRect(0, 0, kWidth, kHeight), QSize(StatusButton::kSide, StatusButton::kSide));
    const QPoint lowerHalf(button.center().x(), button.bottom() - 5);
    auto menuOpens = [&] {
        waitFor([&] { return !testing::findPopUpMenu(display_); }, 5s);
        desk.click(lowerHalf.x(), lowerHalf.y(), 3);
        std::optional<QRect> menu;
        if (waitFor([&] { return (menu = testing::findPopUpMenu(display_)).has_value(); }, 5s))
            std::this_thread::sleep_for(300ms); // drawn
        return menu;
    };
    auto abouts = [&] { return windowsTitled(display_, "About Mirel", 100); };
    auto aboutShown = [&] {
        auto shown = abouts();
        return shown.empty() ? std::nullopt : std::optional<QRect>(shown.front());
    };

    // A second right click on the button closes its menu and chooses nothing.
    ASSERT_TRUE(waitFor([&] { return menuOpens().has_value(); }, 30s)) << "no menu on the status button";
    picture("status-menu");
    desk.click(lowerHalf.x(), lowerHalf.y(), 3);
    bool closed = waitFor([&] { return !testing::findPopUpMenu(display_); }, 5s);
    if (!closed)
        picture("status-menu-after-second-right-click");
    EXPECT_TRUE(closed) << "a second right click on the button left the menu open";
    EXPECT_FALSE(waitFor([&] { return !abouts().empty(); }, 1500ms)) << "the second right click chose About Mirel";

    // About, chosen twice.
    for (int time = 0; time < 2; ++time) {
        auto menu = menuOpens();
        ASSERT_TRUE(menu) << "no menu on the status button";
        desk.click(menu->center().x(), menu->top() + menu->height() / 8);
        ASSERT_TRUE(waitFor([&] { return !abouts().empty(); }, 10s)) << "no About dialog";
    }
    std::this_thread::sleep_for(1s); // a second dialog mapped late
    EXPECT_EQ(abouts().size(), 1u) << "About shows more than once";

    // The double tap from the window below, while About shows.
    desk.activateBelow();
    ASSERT_TRUE(waitFor([&] { return desk.focusIsBelow(); }, 10s)) << "the window below did not take the keyboard";
    ASSERT_TRUE(desk.openPanelByDoubleTap(30s)) << "the widget did not open with the keyboard";
    std::optional<QRect> widget;
    bool clear = waitFor(
        [&] {
            widget = widgetColumn(desk);
            auto about = abouts();
            return widget && about.size() == 1 && clearOfTheWidget(about.front(), *widget);
        },
        5s);
    if (!clear)
        picture("about-and-widget");
    EXPECT_TRUE(clear) << "the widget opened over the About dialog: " << described(widget) << " and "
                       << described(aboutShown());
    desk.type(XK_Escape);
    EXPECT_TRUE(waitFor([&] { return !widgetWindow(display_); }, 5s)) << "Escape did not close the widget";
    EXPECT_EQ(abouts().size(), 1u) << "About went with the widget";
    EXPECT_TRUE(waitFor([&] { return desk.focusIsBelow(); }, 10s))
        << "Escape did not give the keyboard back to the window below";

    // From the About dialog itself, made the active window as a pager
    // would: Escape gives the keyboard back to the dialog.
    auto aboutWindow = testing::findInTree(display_, DefaultRootWindow(display_), [&](::Window candidate) {
        XWindowAttributes attributes{};
        return testing::titleOf(display_, candidate) == "About Mirel" && XGetWindowAttributes(display_, candidate, &attributes)
                && attributes.map_state == IsViewable
            ? std::optional<::Window>(candidate)
            : std::nullopt;
    });
    ASSERT_TRUE(aboutWindow);
    auto aboutIsActive = [&] {
        return testing::windowProperty(display_, DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW", XA_WINDOW)
            == *aboutWindow;
    };
    XEvent activate{};
    activate.xclient.type = ClientMessage;
    activate.xclient.window = *aboutWindow;
    activate.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    activate.xclient.format = 32;
    activate.xclient.data.l[0] = 2; // from a pager
    // A window manager may pass over a request that comes too soon after
    // another window's activation: asked again.
    ASSERT_TRUE(waitFor(
        [&] {
            XSendEvent(display_, DefaultRootWindow(display_), False,
                SubstructureRedirectMask | SubstructureNotifyMask, &activate);
            XSync(display_, False);
            return waitFor(aboutIsActive, 1s);
        },
        15s))
        << "the About dialog did not become the active window";
    auto focusInAbout = [&] {
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        return focus == *aboutWindow;
    };
    ASSERT_TRUE(waitFor([&] { return focusInAbout(); }, 10s)) << "the About dialog did not take the keyboard";
    ASSERT_TRUE(waitFor(
        [&] {
            desk.doubleTapRightSuper();
            return waitFor([&] { return widgetWindow(display_) && !focusInAbout(); }, 2s);
        },
        30s))
        << "the widget did not open with the keyboard from the About dialog";
    std::this_thread::sleep_for(500ms); // drawn
    picture("about-beside-the-widget");
    desk.type(XK_Escape);
    EXPECT_TRUE(waitFor([&] { return !widgetWindow(display_); }, 5s)) << "Escape did not close the widget";
    EXPECT_TRUE(waitFor(aboutIsActive, 10s)) << "Escape did not give the keyboard back to the About dialog";
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, MenusUnderAWindowManager,
    ::testing::Values("openbox", "openbox+xcompmgr", "xfwm4", "xfwm4+xcompmgr"), testing::windowManagerName);

} // namespace
} // namespace mirel::notch

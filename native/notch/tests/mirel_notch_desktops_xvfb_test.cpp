// mirel-notch in the Wayland sessions of KDE Plasma (KWin), GNOME (GNOME
// Shell) and Weston, each compositor nested in a private X server whose
// keyboard and mouse it takes, with Xwayland for X clients. Every way in gives the
// prompt field the typing, whichever window had the keyboard, an X one or a
// Wayland one; Escape gives it back; a click where the widget draws nothing
// reaches the window below. On KDE the desktop's own portal registers the
// widget's shortcut, which opens it with the typing from a Wayland window.
//
// With a reply in its card, a click just beside the card reaches the window
// below, every way of copying the reply fills the clipboard, a drag from
// the card's margin selects the reply's line, and with a line selected the
// field's cue still shows the typing as the field's, where it goes; the menu
// panel has the keyboard while it shows, closes when another window is
// clicked, and opens again with its lists closed; GNOME's top bar names
// every window of the program "Mirel".

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QLibraryInfo>
#include <QPoint>
#include <QRect>

#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "common/process/process.h"
#include "native/notch/testing/CardOnScreen.h"
#include "native/notch/testing/FieldCue.h"
#include "native/notch/testing/NotchOnX11.h"
#include "native/notch/testing/WaylandSessionFixture.h"
#include "tests/support/kde_portal.h"
#include "tests/support/nested_desktop.h"
#include "tests/support/nested_x_client.h"
#include "tests/support/x11_desk.h"
#include "tests/support/xvfb.h"
// Last: it brings Xlib's macros.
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

constexpr int kWidth = testing::InAWaylandSession::kWidth;
constexpr int kHeight = testing::InAWaylandSession::kHeight;
// The open widget's prompt field, in its row at the top of the screen.
constexpr QPoint kField{kWidth / 2 - 40, 55};
// Inside the widget's window, well below its card: nothing of it is drawn.
constexpr QPoint kBelowTheCard{kWidth / 2, kHeight / 2 + 100};
// The status menu's "Open", from the panel's top right corner.
constexpr QPoint kMenuOpenFromTopRight{-37, 22};

class NotchInAWaylandDesktop : public testing::FromTheSessionsXClient {
protected:
    // Types `text` at the session and waits until the X client got it all.
    bool typedIntoTheDesk(const std::string& text) { return mirel::testing::typedIntoTheDesk(*keyboard_, *desk_, text); }
    // What the Wayland window was typed since the last call, waiting up to
    // `limit` for `text`.
    bool waylandWindowGot(const std::string& text, std::chrono::milliseconds limit = 3s)
    {
        return testing::waylandWindowTyped(*wayland_, waylandTyped_, text, limit);
    }
    // A Wayland window of the session, maximised under the widget; clicked,
    // it has the keyboard.
    void startWaylandWindow()
    {
        auto started = testing::startWaylandWindow(
            *session_, wayland_, waylandTyped_, display_, desk_->below(), *keyboard_, kBelowTheCard);
        if (!started)
            picture("wayland-window");
        ASSERT_TRUE(started);
    }
    bool panelShown() { return testing::findPanel(display_, DefaultRootWindow(display_)).has_value(); }
    // The widget holds the keyboard by an active grab, which refuses
    // another client's grab while it lasts. Asked for a window never shown,
    // which X refuses as not viewable when nobody holds the keyboard: a
    // grab taken for the question would, for as long as it lasts, refuse
    // the widget's own and take the keys typed at the session.
    bool widgetHoldsTheKeyboard()
    {
        if (!neverShown_)
            neverShown_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        int answer = XGrabKeyboard(display_, neverShown_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        return answer == AlreadyGrabbed;
    }
    // Keys reach Xwayland once the compositor made the widget's window of
    // its own the active one; the widget's grab then sends them to it.
    // GNOME Shell hands Xwayland the keyboard only on the window's second
    // activation, a quarter of a second after the first: a key typed in
    // between is lost, as it would be for a user that quick.
    bool widgetHasTheKeyboard(testing::NotchOnX11& notch)
    {
        // Weston hands Xwayland the keyboard whatever X window is active.
        if (GetParam() == NestedDesktop::Kind::Weston)
            return widgetHoldsTheKeyboard();
        bool ours = widgetHoldsTheKeyboard() && activeWindowIsTheWidgets(notch);
        if (ours)
            std::this_thread::sleep_for(400ms);
        return ours;
    }
    // The active X window, for a failure's reader.
    std::string activeWindowDescribed()
    {
        auto active = propertyOf(DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW", XA_WINDOW);
        if (!active || !*active)
            return "none";
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        return "0x" + (std::stringstream() << std::hex << *active).str() + " \""
            + testing::titleOf(display_, ::Window(*active)).value_or("") + "\" (X focus 0x"
            + (std::stringstream() << std::hex << focus).str() + ")";
    }
    // A click on the prompt field, and the keyboard the widget's. On a busy
    // machine under GNOME Shell the widget now and then ends up without the
    // keyboard after the click (about once in fifty at a load of twice the
    // cores; its hidden window shown, its grab gone): clicked again then,
    // as a user would.
    bool clickTheField(testing::NotchOnX11& notch)
    {
        for (int click = 0; click < 2; ++click) {
            keyboard_->click(kField.x(), kField.y());
            if (waitFor([&] { return widgetHasTheKeyboard(notch); }, 5s))
                return true;
        }
        return false;
    }
    // Escape, and the widget gone: its window, and for the compositor its
    // window that held the keyboard (which a busy compositor may let go of a
    // moment after, and keys typed meanwhile would still go to it).
    bool closeWithEscape(testing::NotchOnX11& notch)
    {
        keyboard_->type(XK_Escape);
        return waitFor([&] { return !panelShown(); }, 5s)
            && waitFor([&] { return !activeWindowIsTheWidgets(notch); }, 5s);
    }
    // Whether the compositor's active window is one of the widget's (its
    // hidden window, which takes the keyboard for it).
    bool activeWindowIsTheWidgets(testing::NotchOnX11& notch)
    {
        return testing::activeWindowIsOf(display_, notch.child().pid());
    }
    std::optional<unsigned long> propertyOf(::Window window, const char* name, Atom type)
    {
        return testing::windowProperty(display_, window, name, type);
    }
    // The outer screen, for a failure's reader.
    void picture(const std::string& name)
    {
        mirel::testing::keepPicture(*keyboard_, "notch-wayland-desktops", GetParam(), name);
    }
    bool openByDoubleTap(testing::NotchOnX11& notch)
    {
        return doubleTapUntil([&] { return panelShown(); })
            && waitFor([&] { return widgetHasTheKeyboard(notch); }, 10s);
    }
    // A top-level window of Xwayland's titled `title`, wider than `wider`
    // and narrower than `narrower`.
    std::optional<QRect> windowTitled(const std::string& title, int wider, int narrower = kWidth + 1)
    {
        return testing::findInTree(display_, DefaultRootWindow(display_), [&](::Window candidate) -> std::optional<QRect> {
            XWindowAttributes attributes{};
            if (testing::titleOf(display_, candidate) != title || !XGetWindowAttributes(display_, candidate, &attributes)
                || attributes.width <= wider || attributes.width >= narrower || attributes.map_state != IsViewable)
                return std::nullopt;
            int x = 0, y = 0;
            ::Window child = 0;
            XTranslateCoordinates(display_, candidate, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
            return QRect(x, y, attributes.width, attributes.height);
        });
    }
    // The status button: of the program's windows titled "Mirel", neither
    // the widget's nor one of the single pixels that hold the keyboard for
    // the widget and the menu panel.
    std::optional<QRect> statusButton() { return windowTitled("Mirel", 1, 100); }
    // "Open" in the status button's menu, as a user clicks it.
    bool openFromTheMenu(testing::NotchOnX11& notch)
    {
        std::optional<QRect> button;
        if (!waitFor([&] { return (button = statusButton()).has_value(); }, 15s))
            return false;
        std::optional<QRect> menu;
        bool shown = waitFor(
            [&] {
                keyboard_->click(button->center().x(), button->center().y());
                return waitFor([&] { return (menu = windowTitled("Mirel menu panel", 100)).has_value(); }, 2s);
            },
            15s);
        if (!shown)
            return false;
        std::this_thread::sleep_for(300ms); // its pages drawn
        QPoint open = menu->topRight() + kMenuOpenFromTopRight;
        // On a loaded machine the menu may not take a click yet: clicked
        // again while it stays on screen (Open closes it), but only after a
        // wait long enough for a click taken late, whose second would land
        // on the window below and take the keyboard from the widget.
        bool opened = waitFor(
            [&] {
                if (windowTitled("Mirel menu panel", 100))
                    keyboard_->click(open.x(), open.y());
                return waitFor([&] { return panelShown(); }, 5s);
            },
            20s);
        return opened && waitFor([&] { return widgetHasTheKeyboard(notch); }, 10s);
    }
    std::optional<nlohmann::json> typePrompt(testing::NotchOnX11& notch, const std::string& text)
    {
        keyboard_->typeText(text);
        keyboard_->type(XK_Return);
        return notch.next("prompt");
    }
    // A click on the X window at `spot`, which then has the keyboard: the
    // widget let go of it, and the compositor names the X window active
    // (keys typed before that, on a busy machine, still go where the
    // keyboard was).
    void clickTheXWindow(QPoint spot)
    {
        keyboard_->click(spot.x(), spot.y());
        bool taken = waitFor(
            [&] {
                auto active = propertyOf(DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW", XA_WINDOW);
                return active == desk_->below() && !widgetHoldsTheKeyboard();
            },
            5s);
        if (!taken)
            picture("click-x-window");
        ASSERT_TRUE(taken) << "the X window clicked did not take the keyboard; X's active window: "
                           << activeWindowDescribed();
    }
    // A press where the pointer has only just arrived, as a quick user's:
    // the widget has had no time to see the pointer move.
    void quickClick(QPoint at)
    {
        keyboard_->movePointer(at.x(), at.y());
        keyboard_->leftButton(true);
        keyboard_->leftButton(false);
    }

    std::optional<ChildHarness> wayland_;
    std::string waylandTyped_;
    ::Window neverShown_ = 0;
};

// The double tap, from an X window (from a Wayland window no key reaches
// Xwayland to be heard).
using NotchInAWaylandDesktopByTheTap = NotchInAWaylandDesktop;

TEST_P(NotchInAWaylandDesktopByTheTap, TheDoubleTapOverAnXWindowGivesTheFieldTheTypingAndEscapeGivesItBack)
{
    auto notch = startNotch();
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    bool opened = openByDoubleTap(notch);
    if (!opened)
        picture("double-tap-open");
    ASSERT_TRUE(opened) << "the widget did not open with the keyboard";

    auto prompt = typePrompt(notch, "hello");
    if (!prompt)
        picture("double-tap");
    ASSERT_TRUE(prompt) << "the typing did not reach the field; the X client got: " << desk_->typedBelow();
    EXPECT_EQ((*prompt)["text"], "hello");
    EXPECT_EQ(desk_->typedBelow().find("hello"), std::string::npos) << "the X client got the typing too";

    EXPECT_TRUE(closeWithEscape(notch)) << "Escape did not close the widget";
    EXPECT_TRUE(typedIntoTheDesk("back")) << "Escape did not give the keyboard back";
}

TEST_P(NotchInAWaylandDesktop, TakesTheTypingFromAWaylandWindowLetsClicksThroughAndGivesItBack)
{
    auto notch = startNotch();
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    startWaylandWindow();

    // "Open" in the menu while the Wayland window has the keyboard.
    bool opened = openFromTheMenu(notch);
    if (!opened)
        picture("menu");
    ASSERT_TRUE(opened) << "the menu's Open did not open the widget with the keyboard";
    auto prompt = typePrompt(notch, "menu");
    ASSERT_TRUE(prompt) << "the typing did not reach the field";
    EXPECT_EQ((*prompt)["text"], "menu");
    EXPECT_FALSE(waylandWindowGot("menu", 300ms)) << "the Wayland window got the typing too";
    ASSERT_TRUE(notch.answer(*prompt, "ok"));

    // A click below the card, where the widget draws nothing, reaches the
    // Wayland window, which has the keyboard again; the widget stays open.
    std::this_thread::sleep_for(500ms); // the reply shown
    quickClick(kBelowTheCard);
    bool reached = waitFor([&] { return wayland_->readLine(200ms) == "clicked"; }, 5s);
    if (!reached)
        picture("click-below");
    EXPECT_TRUE(reached) << "the click below the widget's card did not reach the window below";
    keyboard_->typeText("through");
    EXPECT_TRUE(waylandWindowGot("through")) << "the typing after the click did not reach the window below";
    EXPECT_TRUE(panelShown());

    // A click on the field takes the typing back from the Wayland window.
    bool taken = clickTheField(notch);
    if (!taken)
        picture("click-field");
    ASSERT_TRUE(taken) << "a click on the field did not take the keyboard; X's active window: "
                       << activeWindowDescribed();
    auto again = typePrompt(notch, "again");
    ASSERT_TRUE(again) << "the typing after a click on the field did not reach it";
    EXPECT_EQ((*again)["text"], "again");
    EXPECT_FALSE(waylandWindowGot("again", 300ms)) << "the Wayland window got the typing too";

    // Escape: the Wayland window has the keyboard again.
    EXPECT_TRUE(closeWithEscape(notch)) << "Escape did not close the widget";
    keyboard_->typeText("back");
    bool back = waylandWindowGot("back");
    if (!back)
        picture("escape");
    EXPECT_TRUE(back) << "Escape did not give the keyboard back to the Wayland window; X's active window: "
                      << activeWindowDescribed();
}

// From an X window, on every desktop (Weston gives Xwayland the keyboard
// back from a Wayland window only on a click on an X window it manages).
using NotchInAWaylandDesktopFromAnXWindow = NotchInAWaylandDesktop;

TEST_P(NotchInAWaylandDesktopFromAnXWindow, LetsGoOfTheKeyboardOnAClickOnAnXWindowAndTakesItBackOnAClickOnTheField)
{
    auto notch = startNotch();
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    // The X window, clicked once the widget is there, is raised by the
    // window manager (Weston's raises it over every X window): the status
    // button still takes its click.
    keyboard_->click(kDeskSpot.x(), kDeskSpot.y());
    bool opened = openFromTheMenu(notch);
    if (!opened)
        picture("menu-from-x");
    ASSERT_TRUE(opened) << "the menu's Open did not open the widget with the keyboard";
    auto prompt = typePrompt(notch, "first");
    ASSERT_TRUE(prompt) << "the typing did not reach the field";
    EXPECT_EQ((*prompt)["text"], "first");

    // The X client, clicked, has the keyboard while the widget stays open
    // (once the widget has heard of the click).
    ASSERT_NO_FATAL_FAILURE(clickTheXWindow(kDeskSpot));
    EXPECT_TRUE(typedIntoTheDesk("elsewhere")) << "the click on the X window left the keyboard with the widget";
    ASSERT_TRUE(panelShown());

    // Answered, the field sends again; a click on it takes the keyboard back.
    ASSERT_TRUE(notch.answer(*prompt, "ok"));
    bool taken = clickTheField(notch);
    if (!taken)
        picture("click-field-from-x");
    ASSERT_TRUE(taken) << "the click on the field took no keyboard; X's active window: " << activeWindowDescribed();
    auto again = typePrompt(notch, "again");
    ASSERT_TRUE(again) << "the typing after the click did not reach the field";
    EXPECT_EQ((*again)["text"], "again");
    EXPECT_EQ(desk_->typedBelow().find("again"), std::string::npos) << "the X client got the typing too";
}

// The widget asks the compositor again for the keyboard for a moment after
// it opens, as a first request can be lost; a click on a Wayland window in
// that moment is the user's choice and keeps the typing there.
TEST_P(NotchInAWaylandDesktop, AClickOnAWaylandWindowJustAfterOpeningKeepsTheTyping)
{
    auto notch = startNotch();
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    startWaylandWindow();
    ASSERT_TRUE(openFromTheMenu(notch)) << "the menu's Open did not open the widget with the keyboard";

    quickClick(kBelowTheCard);
    ASSERT_TRUE(waitFor([&] { return wayland_->readLine(200ms) == "clicked"; }, 5s))
        << "the click below the widget's card did not reach the window below";
    // Typed across the time the widget keeps asking, a word a quarter
    // second apart.
    for (const char* word : {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten"}) {
        keyboard_->typeText(word);
        EXPECT_TRUE(waylandWindowGot(word)) << "\"" << word << "\" did not reach the Wayland window clicked";
        std::this_thread::sleep_for(250ms);
    }
    EXPECT_TRUE(panelShown());
}

// KDE's own portal, xdg-desktop-portal with its KDE back end, on the
// session's bus.
class NotchWithKdesPortal : public NotchInAWaylandDesktop {
protected:
    void SetUp() override
    {
        NotchInAWaylandDesktop::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        std::string missing, failure;
        kdePortal_ = mirel::testing::KdePortal::start(*session_, missing, failure);
        if (!missing.empty())
            GTEST_SKIP() << "not installed: " << missing;
        ASSERT_TRUE(kdePortal_) << failure;
    }
    std::unique_ptr<mirel::testing::KdePortal> kdePortal_;
};

TEST_P(NotchWithKdesPortal, TheDesktopsShortcutOpensTheWidgetWithTheTypingFromAWaylandWindow)
{
    auto notch = startNotch();
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    startWaylandWindow();

    // Control+Alt+Space, the shortcut's trigger, once the portal has it.
    bool opened = waitFor(
        [&] {
            keyboard_->chord({XK_Control_L, XK_Alt_L, XK_space});
            return waitFor([&] { return panelShown(); }, 1s);
        },
        30s);
    ASSERT_TRUE(opened) << "the shortcut did not open the widget:\n" << kdePortal_->backEndErrors();
    ASSERT_TRUE(waitFor([&] { return widgetHasTheKeyboard(notch); }, 10s)) << "the widget did not take the keyboard";
    auto prompt = typePrompt(notch, "portal");
    ASSERT_TRUE(prompt) << "the typing did not reach the field";
    EXPECT_EQ((*prompt)["text"], "portal");
    EXPECT_FALSE(waylandWindowGot("portal", 300ms)) << "the Wayland window got the typing too";
    // Spaces typed into the Wayland window before the portal had the
    // shortcut are not what this test is about.
    waylandTyped_.clear();

    EXPECT_TRUE(closeWithEscape(notch)) << "Escape did not close the widget";
    keyboard_->typeText("back");
    EXPECT_TRUE(waylandWindowGot("back")) << "Escape did not give the keyboard back to the Wayland window";
    // KDE's portal answers BindShortcuts by opening its System Settings.
    EXPECT_EQ(kdePortal_->backEndErrors().find("systemsettings"), std::string::npos) << kdePortal_->backEndErrors();
}

// A user's two windows, an X one and a Wayland one, and the widget.
class NotchBesideTwoWindows : public NotchInAWaylandDesktop {
protected:

    // The Wayland window, maximised, and in front of it the X window, which
    // has the keyboard.
    void startTwoWindows()
    {
        startWaylandWindow();
        if (HasFatalFailure())
            return;
        placeTheXWindowInTheCorner();
    }
    // The X window, active again and made small in the lower left corner,
    // where it is clicked and has the keyboard.
    void placeTheXWindowInTheCorner()
    {
        const ::Window x = desk_->below();
        desk_->activateBelow(); // back from a minimised state
        // A window as large as the screen is maximised as it shows: it is
        // made smaller once it is not.
        mirel::testing::askToMaximise(display_, x, false);
        XMoveResizeWindow(display_, x, 0, kHeight - 300, 400, 300);
        XFlush(display_);
        // Where the window manager put it (Weston places it itself), and
        // clicked only once it shows there (black, its colour), or the
        // click would raise the Wayland window over it.
        bool shown = waitFor(
            [&] {
                XWindowAttributes attributes{};
                if (!XGetWindowAttributes(display_, x, &attributes) || attributes.width != 400
                    || attributes.height != 300)
                    return false;
                int left = 0, top = 0;
                ::Window child = 0;
                XTranslateCoordinates(display_, x, DefaultRootWindow(display_), 0, 0, &left, &top, &child);
                xWindowSpot_ = QPoint(left + 200, top + 150);
                auto pixel = keyboard_->pixels(xWindowSpot_.x(), xWindowSpot_.y(), 1, 1);
                return !pixel.empty() && (pixel.front() & 0xffffff) == 0;
            },
            10s);
        if (!shown)
            picture("two-windows");
        ASSERT_TRUE(shown) << "the X window did not show beside the Wayland window";
        bool focused = waitFor(
            [&] {
                keyboard_->click(xWindowSpot_.x(), xWindowSpot_.y());
                return typedIntoTheDesk("x");
            },
            20s);
        if (!focused)
            picture("two-windows");
        ASSERT_TRUE(focused) << "the X window did not take the keyboard back; X's active window: "
                             << activeWindowDescribed();
    }
    // A click on the Wayland window, which then has the typing.
    void clickTheWaylandWindow()
    {
        keyboard_->click(kBelowTheCard.x(), kBelowTheCard.y());
        ASSERT_TRUE(waitFor([&] { return wayland_->readLine(200ms) == "clicked"; }, 5s))
            << "the click did not reach the Wayland window";
        keyboard_->typeText("w");
        bool typed = waylandWindowGot("w");
        if (!typed)
            picture("click-wayland-window");
        ASSERT_TRUE(typed) << "the Wayland window clicked did not get the typing; X's active window: "
                           << activeWindowDescribed();
    }
    // A right click on the status button, at once followed by a click on
    // the item of its menu `fromTheTop` rows down (0 for the first; the
    // last, "Quit Mirel", comes after a separator); false when the first
    // right click showed no menu.
    bool chooseInTheStatusMenu(int fromTheTop)
    {
        auto button = statusButton();
        if (!button)
            return false;
        keyboard_->click(button->center().x(), button->center().y(), 3);
        std::optional<QRect> menu;
        if (!waitFor([&] { return (menu = testing::findPopUpMenu(display_)).has_value(); }, 5s)) {
            picture("status-menu");
            return false;
        }
        std::this_thread::sleep_for(300ms); // drawn
        const int row = menu->height() / 4;
        const int y = fromTheTop < 2 ? menu->top() + row * fromTheTop + row / 2 : menu->bottom() - row / 2;
        keyboard_->click(menu->center().x(), y);
        return true;
    }
    // The field's cue as the session shows it. Weston does not show the
    // widget's translucent window nested here (its status button it does):
    // there the cue is read from the window's own pixels.
    testing::CueLook fieldCue()
    {
        const QRect row = testing::promptRowOnAScreen(kWidth);
        if (GetParam() != NestedDesktop::Kind::Weston)
            return testing::cueOnScreen(*keyboard_, row);
        return [this, row] {
            std::vector<unsigned long> pixels;
            auto panel = testing::findInTree(display_, DefaultRootWindow(display_),
                [&](::Window candidate) -> std::optional<::Window> {
                    XWindowAttributes attributes{};
                    if (testing::titleOf(display_, candidate) != "Mirel"
                        || !XGetWindowAttributes(display_, candidate, &attributes) || attributes.width <= 200
                        || attributes.map_state != IsViewable)
                        return std::nullopt;
                    return candidate;
                });
            // The window is only as large as what the widget draws: the
            // part of the row inside it, found where the window is.
            XWindowAttributes attributes{};
            if (!panel || !XGetWindowAttributes(display_, *panel, &attributes))
                return testing::FieldCue{};
            int left = 0, top = 0;
            ::Window child = 0;
            XTranslateCoordinates(display_, *panel, DefaultRootWindow(display_), 0, 0, &left, &top, &child);
            const QRect inside = row.translated(-left, -top).intersected(QRect(0, 0, attributes.width, attributes.height));
            XImage* image = inside.isEmpty() ? nullptr
                                             : XGetImage(display_, *panel, inside.x(), inside.y(), unsigned(inside.width()),
                                                   unsigned(inside.height()), AllPlanes, ZPixmap);
            if (!image)
                return testing::FieldCue{};
            for (int y = 0; y < inside.height(); ++y) {
                for (int x = 0; x < inside.width(); ++x)
                    pixels.push_back(image->f.get_pixel(image, x, y) & 0xffffff);
            }
            image->f.destroy_image(image);
            return testing::FieldCue::of(pixels);
        };
    }
    // GNOME's terminal, a Wayland window of its own shown in the middle of
    // the screen, or a skip when it is not installed. Its server starts on
    // the session bus, which is told of the session's displays first.
    void startTheTerminal()
    {
        auto program = mirel::findExecutable("gnome-terminal");
        auto update = mirel::findExecutable("dbus-update-activation-environment");
        if (!program || !update)
            GTEST_SKIP() << "gnome-terminal is not installed";
        auto environment = session_->clientEnvironment();
        std::vector<std::string> variables{"GDK_BACKEND=wayland"};
        for (const auto& [name, value] : environment)
            variables.push_back(name + "=" + value);
        ChildHarness told({.executable = *update, .arguments = variables, .environment = environment});
        auto status = told.waitExit(10s);
        ASSERT_TRUE(status && status->exitedWith(0)) << "the session bus did not take the displays";
        terminal_.emplace(ChildHarness::Options{
            .executable = *program, .arguments = {"--wait"}, .environment = environment});
        // Shown once the middle of the screen is its white.
        bool shown = waitFor(
            [&] {
                auto pixel = keyboard_->pixels(kTerminalSpot.x(), kTerminalSpot.y(), 1, 1);
                return !pixel.empty() && (pixel.front() & 0xffffff) == 0xffffff;
            },
            30s);
        if (!shown)
            picture("terminal");
        ASSERT_TRUE(shown) << "the terminal did not show";
    }
    // A click on the terminal, which then has the keyboard: the compositor
    // names no X window active.
    void clickTheTerminal()
    {
        keyboard_->click(kTerminalSpot.x(), kTerminalSpot.y());
        bool taken = waitFor(
            [&] {
                auto active = propertyOf(DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW", XA_WINDOW);
                return active.value_or(0) == 0;
            },
            5s);
        if (!taken)
            picture("click-terminal");
        ASSERT_TRUE(taken) << "the terminal clicked did not take the keyboard; X's active window: "
                           << activeWindowDescribed();
    }

    static constexpr QPoint kTerminalSpot{kWidth / 2 + 100, kHeight / 2};
    // The middle of the X window, once it is in its corner.
    QPoint xWindowSpot_;
    std::optional<ChildHarness> terminal_;
};

// The widget opened over the X window; the user then clicks the Wayland
// window, comes back to the field and sends a prompt: Escape takes them
// back to the Wayland window, the one they were last in, not to the X
// window the widget opened over.
TEST_P(NotchBesideTwoWindows, EscapeGoesBackToTheWindowTheUserWasLastIn)
{
    auto notch = startNotch();
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    ASSERT_NO_FATAL_FAILURE(startTwoWindows());
    ASSERT_TRUE(openByDoubleTap(notch)) << "the widget did not open with the keyboard";

    ASSERT_NO_FATAL_FAILURE(clickTheWaylandWindow());
    ASSERT_TRUE(clickTheField(notch)) << "a click on the field did not take the keyboard; X's active window: "
                                      << activeWindowDescribed();
    auto prompt = typePrompt(notch, "field");
    ASSERT_TRUE(prompt) << "the typing did not reach the field";
    ASSERT_TRUE(notch.answer(*prompt, "ok"));

    EXPECT_TRUE(closeWithEscape(notch)) << "Escape did not close the widget";
    keyboard_->typeText("back");
    bool back = waylandWindowGot("back");
    if (!back)
        picture("escape-to-last");
    EXPECT_TRUE(back) << "Escape did not give the keyboard to the Wayland window; X's active window: "
                      << activeWindowDescribed();
    EXPECT_EQ(desk_->typedBelow().find("back"), std::string::npos)
        << "the X window the widget opened over got the typing";
}

// While the widget is open, the status button answers the first click,
// whether the widget or the Wayland window has the keyboard: the right
// button shows its menu, whose "Quit Mirel" quits, and the left one shows
// the menu panel.
TEST_P(NotchBesideTwoWindows, TheStatusButtonAnswersTheFirstClickWhileTheWidgetIsOpen)
{
    auto notch = startNotch();
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    ASSERT_NO_FATAL_FAILURE(startTwoWindows());
    ASSERT_TRUE(openByDoubleTap(notch)) << "the widget did not open with the keyboard";

    for (bool fromTheWaylandWindow : {false, true}) {
        SCOPED_TRACE(fromTheWaylandWindow ? "the Wayland window has the keyboard" : "the widget has the keyboard");
        if (fromTheWaylandWindow) {
            ASSERT_NO_FATAL_FAILURE(clickTheWaylandWindow());
        }
        ASSERT_TRUE(chooseInTheStatusMenu(3)) << "the first right click on the status button showed no menu";
        EXPECT_TRUE(notch.next("quit")) << "the menu's Quit Mirel did nothing";
        ASSERT_TRUE(panelShown());
        ASSERT_TRUE(clickTheField(notch)) << "a click on the field did not take the keyboard";
    }

    ASSERT_NO_FATAL_FAILURE(clickTheWaylandWindow());
    auto button = statusButton();
    ASSERT_TRUE(button);
    keyboard_->click(button->center().x(), button->center().y());
    bool shown = waitFor([&] { return windowTitled("Mirel menu panel", 100).has_value(); }, 5s);
    if (!shown)
        picture("status-left-click");
    EXPECT_TRUE(shown) << "the first left click on the status button showed no menu panel";
}

// As a user met it, with GNOME's own terminal: the widget opened over the
// X window, then the terminal clicked, the status button answers the
// first click, right (its menu, whose "Quit Mirel" quits) and left (the
// menu panel). The terminal's press is heard on the raw input connection
// before Qt hears its own, which once let go of the keyboard in the middle
// of the click, and Qt then closed the menu it had just shown.
TEST_P(NotchBesideTwoWindows, TheStatusButtonAnswersTheFirstClickAfterTheTerminalTookTheKeyboard)
{
    auto notch = startNotch();
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    ASSERT_NO_FATAL_FAILURE(startTheTerminal());
    if (IsSkipped())
        return;
    ASSERT_NO_FATAL_FAILURE(placeTheXWindowInTheCorner());
    ASSERT_TRUE(openByDoubleTap(notch)) << "the widget did not open with the keyboard";

    ASSERT_NO_FATAL_FAILURE(clickTheTerminal());
    ASSERT_TRUE(chooseInTheStatusMenu(3)) << "the first right click on the status button showed no menu";
    bool quit = notch.next("quit").has_value();
    if (!quit)
        picture("terminal-quit");
    EXPECT_TRUE(quit) << "the menu's Quit Mirel did nothing";

    ASSERT_TRUE(clickTheField(notch)) << "a click on the field did not take the keyboard";
    ASSERT_NO_FATAL_FAILURE(clickTheTerminal());
    auto button = statusButton();
    ASSERT_TRUE(button);
    keyboard_->click(button->center().x(), button->center().y());
    bool shown = waitFor([&] { return windowTitled("Mirel menu panel", 100).has_value(); }, 5s);
    if (shown) {
        // Still there a moment later: not closed as it opened.
        std::this_thread::sleep_for(1s);
        shown = windowTitled("Mirel menu panel", 100).has_value();
    }
    if (!shown)
        picture("terminal-left-click");
    EXPECT_TRUE(shown) << "the first left click on the status button showed no menu panel";
}

// The field's cue (its icon's colours, the beam, the blinking caret)
// tells where the typing goes: grey once the Wayland window is clicked,
// in colour again once the field is; and opened with "Open chat" while
// the Wayland window has the keyboard, in colour, as the typing reaches it.
TEST_P(NotchBesideTwoWindows, TheFieldsCueShowsWhereTheTypingGoes)
{
    auto notch = startNotch();
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    ASSERT_NO_FATAL_FAILURE(startTwoWindows());
    ASSERT_TRUE(openByDoubleTap(notch)) << "the widget did not open with the keyboard";
    EXPECT_TRUE(testing::showsItHasTheTyping(fieldCue(), 5s)) << "opened over the X window";
    picture("cue-typing-here");

    ASSERT_NO_FATAL_FAILURE(clickTheWaylandWindow());
    bool grey = testing::showsItHasNoTyping(fieldCue(), 5s);
    picture("cue-typing-elsewhere");
    EXPECT_TRUE(grey) << "the field shows the typing after a click on the Wayland window";

    ASSERT_TRUE(clickTheField(notch)) << "a click on the field did not take the keyboard";
    EXPECT_TRUE(testing::showsItHasTheTyping(fieldCue(), 5s)) << "after a click on the field";

    ASSERT_TRUE(closeWithEscape(notch)) << "Escape did not close the widget";
    ASSERT_NO_FATAL_FAILURE(clickTheWaylandWindow());
    ASSERT_TRUE(chooseInTheStatusMenu(1)) << "the right click on the status button showed no menu";
    ASSERT_TRUE(waitFor([&] { return panelShown(); }, 5s)) << "Open chat did not open the widget";
    ASSERT_TRUE(waitFor([&] { return widgetHasTheKeyboard(notch); }, 10s)) << "Open chat gave the field no keyboard";
    bool coloured = testing::showsItHasTheTyping(fieldCue(), 5s);
    picture("cue-open-chat");
    EXPECT_TRUE(coloured) << "opened with Open chat, the field hides that it has the typing";
    auto prompt = typePrompt(notch, "chat");
    ASSERT_TRUE(prompt) << "the typing did not reach the field";
    EXPECT_EQ((*prompt)["text"], "chat");
}

// The X window beside the widget, on every desktop (Weston gives Xwayland
// the keyboard back from a Wayland window only on a click on an X window).
using NotchBesideAnXWindow = NotchBesideTwoWindows;

// The cue goes grey when the X window is clicked, and comes back with a
// click on the field.
TEST_P(NotchBesideAnXWindow, TheFieldsCueFollowsTheKeyboardToTheXWindowAndBack)
{
    auto notch = startNotch();
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    ASSERT_NO_FATAL_FAILURE(placeTheXWindowInTheCorner());
    ASSERT_TRUE(openByDoubleTap(notch)) << "the widget did not open with the keyboard";
    bool coloured = testing::showsItHasTheTyping(fieldCue(), 5s);
    if (!coloured)
        picture("cue-opened");
    EXPECT_TRUE(coloured) << "opened over the X window";

    ASSERT_NO_FATAL_FAILURE(clickTheXWindow(xWindowSpot_));
    ASSERT_TRUE(typedIntoTheDesk("elsewhere")) << "the click on the X window left the keyboard with the widget";
    bool grey = testing::showsItHasNoTyping(fieldCue(), 5s);
    if (!grey)
        picture("cue-x-window");
    EXPECT_TRUE(grey) << "the field shows the typing the X window has";

    ASSERT_TRUE(clickTheField(notch)) << "a click on the field did not take the keyboard";
    coloured = testing::showsItHasTheTyping(fieldCue(), 5s);
    if (!coloured)
        picture("cue-field-clicked");
    EXPECT_TRUE(coloured) << "after a click on the field";
    auto prompt = typePrompt(notch, "again");
    ASSERT_TRUE(prompt) << "the typing after the click did not reach the field";
    EXPECT_EQ((*prompt)["text"], "again");

    // Closed, and opened again with "Open chat" from the X window.
    ASSERT_TRUE(closeWithEscape(notch)) << "Escape did not close the widget";
    ASSERT_TRUE(typedIntoTheDesk("back")) << "Escape did not give the keyboard back";
    ASSERT_TRUE(chooseInTheStatusMenu(1)) << "the right click on the status button showed no menu";
    ASSERT_TRUE(waitFor([&] { return panelShown(); }, 5s)) << "Open chat did not open the widget";
    ASSERT_TRUE(waitFor([&] { return widgetHasTheKeyboard(notch); }, 10s)) << "Open chat gave the field no keyboard";
    coloured = testing::showsItHasTheTyping(fieldCue(), 5s);
    if (!coloured)
        picture("cue-open-chat-from-x");
    EXPECT_TRUE(coloured) << "opened with Open chat, the field hides that it has the typing";
    auto chat = typePrompt(notch, "chat");
    ASSERT_TRUE(chat) << "the typing did not reach the field";
    EXPECT_EQ((*chat)["text"], "chat");
}

// The widget and its menu among the session's windows, as the outer screen
// shows them: where the card is drawn, the reply's text and menus, the
// menu panel.
constexpr const char* kTallReply = "One.\n\nTwo.\n\nThree.\n\nFour.";

class NotchAmongTheSessionsWindows : public NotchInAWaylandDesktop {
protected:
    // Sends `prompt` and answers it with `reply`; true once the card
    // shows the reply.
    bool exchange(testing::NotchOnX11& notch, const std::string& prompt, const std::string& reply)
    {
        auto sent = typePrompt(notch, prompt);
        if (!sent || (*sent)["text"] != prompt)
            return false;
        bool shown = testing::answeredCard(*keyboard_, {kWidth, kHeight}, kField.y(),
                         [&] { return notch.answer(*sent, reply); })
                         .has_value();
        if (!shown)
            picture("reply-" + prompt);
        return shown;
    }
    QImage capture(const QRect& area) { return testing::capture(*keyboard_, area); }
    std::optional<QImage> settled(const QRect& area, const QImage& before = {})
    {
        return testing::settled(*keyboard_, area, before);
    }
    // What `area` shows once it rests: a busy compositor may hold one frame
    // of a page's cross-fade on the screen for longer than a settled
    // picture's few frames, so the picture must stay the same across a
    // pause too.
    std::optional<QImage> resting(const QRect& area)
    {
        auto picture = settled(area);
        for (int look = 0; picture && look < 20; ++look) {
            std::this_thread::sleep_for(500ms);
            auto again = settled(area);
            if (again == picture)
                return picture;
            picture = again;
        }
        return std::nullopt;
    }
    std::optional<QRect> drawnCard() { return testing::drawnCard(*keyboard_, {kWidth, kHeight}, kField.y()); }
    std::optional<QPoint> replyTextStart(const QRect& card) { return testing::replyTextStart(*keyboard_, card); }
    std::optional<QRect> popUpMenu() { return testing::findPopUpMenu(display_); }
    std::optional<QRect> menuPanel() { return windowTitled("Mirel menu panel", 100); }
    // One click on the status button: the menu panel, once it shows and
    // its place on the screen has changed and holds still. A busy
    // compositor shows a window some time after X maps it, and leaves one
    // on the screen some time after X unmaps it: the click waits until the
    // panel shown last has gone.
    std::optional<QRect> menuPanelOpens()
    {
        std::optional<QRect> button;
        if (!waitFor([&] { return (button = statusButton()).has_value(); }, 15s))
            return std::nullopt;
        auto corner = [&](const QRect& panel) { return capture(QRect(panel.topLeft() + QPoint(2, 2), QSize(1, 1))); };
        if (lastPanel_)
            waitFor([&] { return corner(lastPanel_->first) != lastPanel_->second; }, 5s);
        QImage closed = capture(QRect(0, 0, kWidth, kHeight));
        keyboard_->click(button->center().x(), button->center().y());
        std::optional<QRect> panel;
        bool mapped = waitFor([&] { return (panel = menuPanel()).has_value(); }, 5s);
        // Drawn: changed, holding still and showing the panel's light fill,
        // not the black of a window the compositor shows before its first
        // picture.
        bool drawn = mapped && waitFor([&] {
            auto shown = settled(*panel, closed.copy(*panel));
            return shown && QColor(shown->pixel(2, 2)).lightness() > 200;
        }, 15s);
        if (!drawn) {
            picture(mapped ? "menu-panel-not-drawn" : "menu-panel-not-mapped");
            return std::nullopt;
        }
        lastPanel_ = {*panel, corner(*panel)};
        return panel;
    }
    // The panel has the keyboard as the widget does, through a window of
    // the program's that the compositor makes the active one (GNOME Shell
    // hands it the keys a moment after).
    bool menuPanelHasTheKeyboard(testing::NotchOnX11& notch)
    {
        if (!waitFor([&] { return activeWindowIsTheWidgets(notch); }, 5s))
            return false;
        std::this_thread::sleep_for(400ms);
        return true;
    }

    // The widget opened by the menu's Open over the session's Wayland
    // window, which had the keyboard, with a reply four lines tall: its
    // card, drawn. None (and a failure that says why) when any step fails.
    std::optional<QRect> tallCardOverTheWaylandWindow(testing::NotchOnX11& notch)
    {
        EXPECT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
        startWaylandWindow();
        if (HasFailure())
            return std::nullopt;
        EXPECT_TRUE(openFromTheMenu(notch)) << "the menu's Open did not open the widget with the keyboard";
        if (HasFailure())
            return std::nullopt;
        EXPECT_TRUE(exchange(notch, "tall", kTallReply)) << "no reply in the card";
        return HasFailure() ? std::nullopt : drawnCard();
    }

    // Where the menu panel showed last, and its corner's pixel there.
    std::optional<std::pair<QRect, QImage>> lastPanel_;
};

// The widget's window is no larger than what it draws: a click just beside
// its card reaches the window below, X or Wayland.
TEST_P(NotchAmongTheSessionsWindows, AClickJustBesideTheCardReachesTheXWindowBelow)
{
    desk_->colourBelow(testing::kDesktop);
    auto notch = startNotch();
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    ASSERT_TRUE(openByDoubleTap(notch)) << "the widget did not open with the keyboard";
    ASSERT_TRUE(exchange(notch, "tall", kTallReply)) << "no reply in the card";
    auto card = drawnCard();
    ASSERT_TRUE(card);
    picture("card-over-x-window");

    for (const testing::ClickBesideTheCard& click : testing::clicksOnAndBesideTheCard(*card)) {
        SCOPED_TRACE(click.where);
        desk_->belowWasClicked();
        keyboard_->click(click.at.x(), click.at.y());
        if (click.reachesBelow)
            EXPECT_TRUE(waitFor([&] { return desk_->belowWasClicked(); }, 3s)) << "the click did not reach the X window";
        else
            EXPECT_FALSE(waitFor([&] { return desk_->belowWasClicked(); }, 1s)) << "the card let the click through";
        EXPECT_TRUE(panelShown());
    }
}

TEST_P(NotchAmongTheSessionsWindows, AClickJustBesideTheCardReachesTheWaylandWindowBelow)
{
    auto notch = startNotch();
    auto card = tallCardOverTheWaylandWindow(notch);
    ASSERT_TRUE(card);
    picture("card-over-wayland-window");

    for (QPoint beside : {QPoint(card->left() - 5, card->center().y()), QPoint(card->right() + 5, card->center().y()),
             QPoint(card->left() + 30, card->bottom() + 5)}) {
        SCOPED_TRACE(::testing::Message() << "at " << beside.x() << ", " << beside.y());
        keyboard_->click(beside.x(), beside.y());
        EXPECT_TRUE(waitFor([&] { return wayland_->readLine(200ms) == "clicked"; }, 3s))
            << "the click did not reach the Wayland window";
        EXPECT_TRUE(panelShown());
    }
}

// Once the pointer has been over the card, the close button shows at the
// prompt row's corner, beyond the card's left edge, in a window of its
// own: the widget's window stays the card's size, so a click just beside
// the card, over the Wayland window below, reaches that window and the
// typing stays with it. On either side of the card. The button closes the
// widget.
TEST_P(NotchAmongTheSessionsWindows, TheCloseButtonLeavesTheWindowAsLargeAsTheCard)
{
    auto notch = startNotch();
    auto card = tallCardOverTheWaylandWindow(notch);
    ASSERT_TRUE(card);
    auto window = [&] {
        auto panel = testing::findPanel(display_, DefaultRootWindow(display_));
        return panel ? QRect(panel->x, panel->y, panel->width, 1) : QRect();
    };
    const QRect alone = window();
    ASSERT_FALSE(alone.isNull());
    for (QPoint beside : {QPoint(card->left() - 3, card->center().y()), QPoint(card->right() + 3, card->center().y())}) {
        SCOPED_TRACE(::testing::Message() << "at " << beside.x() << ", " << beside.y());
        // Over the card, in a few steps as a hand moves: the button shows.
        for (int step = 0; step < 4; ++step)
            keyboard_->movePointer(card->center().x() - 40 + 20 * step, card->center().y() - 20 * step);
        std::optional<QRect> button;
        ASSERT_TRUE(waitFor(
            [&] { return (button = windowTitled("Close Mirel", 1, 100)) || window().left() < alone.left(); }, 5s))
            << "the close button did not show over the card";
        EXPECT_EQ(window(), alone) << "the close button widened the widget's window beyond the card: "
                                   << window().left() << " instead of " << alone.left();
        if (button) {
            EXPECT_LT(button->left(), card->left()) << "the close button is not at the prompt row's corner";
        }
        picture("close-button-shown");
        keyboard_->movePointer(card->center().x(), card->center().y());
        keyboard_->movePointer(beside.x(), beside.y());
        while (wayland_->readLine(100ms)) {
        }
        keyboard_->click(beside.x(), beside.y());
        EXPECT_TRUE(waitFor([&] { return wayland_->readLine(200ms) == "clicked"; }, 3s))
            << "the click did not reach the Wayland window";
        EXPECT_EQ(window(), alone);
        // The keyboard stays with the Wayland window the user clicked.
        keyboard_->typeText("k");
        EXPECT_TRUE(waylandWindowGot("k")) << "the typing went elsewhere";
        // The field takes it back for the next round.
        ASSERT_TRUE(clickTheField(notch));
    }
    // The button in its own window closes the widget.
    keyboard_->movePointer(card->center().x(), card->center().y());
    std::optional<QRect> button;
    ASSERT_TRUE(waitFor([&] { return (button = windowTitled("Close Mirel", 1, 100)).has_value(); }, 5s));
    keyboard_->movePointer(button->center().x(), button->center().y());
    keyboard_->click(button->center().x(), button->center().y());
    EXPECT_TRUE(waitFor([&] { return !panelShown(); }, 5s)) << "the close button did not close the widget";
}

// Copy from the reply, each way users copy: another X client reads the
// reply from the clipboard.
TEST_P(NotchAmongTheSessionsWindows, TheReplysMenuAndTheCopyKeysCopyItsText)
{
    auto notch = startNotch();
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    ASSERT_TRUE(openByDoubleTap(notch)) << "the widget did not open with the keyboard";
    int round = 0;
    for (const testing::ReplyCopying& each : testing::replyCopyings()) {
        SCOPED_TRACE(each.reply);
        if (++round > 1) {
            ASSERT_TRUE(clickTheField(notch)) << "the field did not take the keyboard back";
        }
        ASSERT_TRUE(exchange(notch, "copy" + std::to_string(round), each.reply)) << "no reply in the card";
        auto card = drawnCard();
        ASSERT_TRUE(card);
        auto text = replyTextStart(*card);
        ASSERT_TRUE(text) << "no reply text";
        auto copied = testing::copyTheReply(*keyboard_, display_, *card, *text, each,
            [&] { return waitFor([&] { return widgetHasTheKeyboard(notch); }, 10s); });
        if (!copied)
            picture("copy-menu-" + std::to_string(round));
        ASSERT_TRUE(copied);
        std::optional<std::string> clipboard;
        bool taken = waitFor([&] { return (clipboard = desk_->clipboardText(500ms)) == each.reply; }, 5s);
        if (!taken)
            picture("copy-" + std::to_string(round));
        EXPECT_TRUE(taken) << "the clipboard holds: " << clipboard.value_or("(nothing)");
    }
}

// A reply's line selected by a drag, from its far end or from the card's
// margin just left of it: the line is selected, for the copy keys; the
// field's cue still shows the typing as the field's, and so it is.
TEST_P(NotchAmongTheSessionsWindows, AReplysLineSelectsFromItsMarginAndTheTypingStaysTheFields)
{
    auto notch = startNotch();
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    ASSERT_TRUE(openByDoubleTap(notch)) << "the widget did not open with the keyboard";
    const testing::CueLook cue = testing::cueOnScreen(*keyboard_, testing::promptRowOnAScreen(kWidth));
    int round = 0;
    for (const testing::ReplyDrag& drag : testing::replyDrags()) {
        SCOPED_TRACE(drag.where);
        const std::string reply = drag.fromTheMargin ? "Selected from its margin." : "Selected across its text.";
        const std::string tag = std::to_string(++round);
        ASSERT_TRUE(exchange(notch, "select" + tag, reply)) << "no reply in the card";
        auto card = drawnCard();
        ASSERT_TRUE(card);
        auto text = replyTextStart(*card);
        ASSERT_TRUE(text) << "no reply text";

        auto selected = testing::selectingTheFirstLine(*keyboard_, *card, *text, drag, cue, *desk_, reply);
        if (!selected)
            picture("selected-reply-" + tag);
        EXPECT_TRUE(selected);
        auto typed = typePrompt(notch, "typed" + tag);
        ASSERT_TRUE(typed) << "the typing after the selection did not reach the field";
        EXPECT_EQ((*typed)["text"], "typed" + tag);
        notch.answer(*typed, "ok");
    }
}

// The menu panel has the keyboard while it shows, and closes when another
// window is clicked, an X one or a Wayland one, which then has the keyboard.
TEST_P(NotchAmongTheSessionsWindows, TheMenuPanelClosesOnAClickOnAnotherWindowAndOnEscape)
{
    auto notch = startNotch();
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    ASSERT_TRUE(menuPanelOpens()) << "the menu panel did not open";
    keyboard_->click(kDeskSpot.x(), kDeskSpot.y());
    EXPECT_TRUE(waitFor([&] { return !menuPanel(); }, 5s)) << "a click on the X window left the panel open";
    EXPECT_TRUE(typedIntoTheDesk("x")) << "the X window clicked did not get the keyboard";

    startWaylandWindow();
    for (int time = 1; time <= 3; ++time) {
        SCOPED_TRACE(::testing::Message() << "time " << time);
        ASSERT_TRUE(menuPanelOpens()) << "the menu panel did not open";
        EXPECT_TRUE(menuPanelHasTheKeyboard(notch)) << "the panel did not take the keyboard";
        quickClick(kBelowTheCard);
        EXPECT_TRUE(waitFor([&] { return wayland_->readLine(200ms) == "clicked"; }, 5s))
            << "the click did not reach the Wayland window";
        bool closed = waitFor([&] { return !menuPanel(); }, 5s);
        if (!closed)
            picture("menu-panel-after-click");
        EXPECT_TRUE(closed) << "a click on the Wayland window left the panel open";
        keyboard_->typeText("w");
        EXPECT_TRUE(waylandWindowGot("w")) << "the Wayland window clicked did not get the keyboard";
    }

    ASSERT_TRUE(menuPanelOpens()) << "the menu panel did not open";
    EXPECT_TRUE(menuPanelHasTheKeyboard(notch)) << "the panel did not take the keyboard";
    keyboard_->type(XK_Escape);
    bool closed = waitFor([&] { return !menuPanel(); }, 5s);
    if (!closed)
        picture("menu-panel-after-escape");
    EXPECT_TRUE(closed) << "Escape did not close the panel opened from the Wayland window";
    // A busy compositor lets go of the panel's window that held the
    // keyboard a moment after the panel went.
    EXPECT_TRUE(waitFor([&] { return !activeWindowIsTheWidgets(notch); }, 5s));
    keyboard_->typeText("e");
    EXPECT_TRUE(waylandWindowGot("e")) << "the Wayland window did not get the keyboard back";
}

// The panel opens again on the page it showed, its drop-down's list closed
// however the panel was closed.
TEST_P(NotchAmongTheSessionsWindows, ADropDownsListClosesWithThePanel)
{
    auto notch = startNotch();
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    ASSERT_TRUE(notch.child().writeJson({{"type", "config"},
        {"agents", nlohmann::json::array({{{"id", "agent-1"}, {"name", "Mirel"}}})},
        {"menuAgents", nlohmann::json::array({{{"id", "agent-1"}, {"name", "Mirel"}, {"model", "m"}}})},
        {"menuModels",
            nlohmann::json::array({{{"id", "m"}, {"name", "Model"}, {"capabilities", {"chat"}}, {"size", "1 GB"}}})}}));
    auto panel = menuPanelOpens();
    ASSERT_TRUE(panel) << "the menu panel did not open";
    // Home's Settings row, then the form's first drop-down (Intelligence).
    constexpr QPoint kSettingsRow{120, 215};
    constexpr QPoint kFirstDropDown{165, 131};
    QImage home = capture(*panel);
    keyboard_->click(panel->left() + kSettingsRow.x(), panel->top() + kSettingsRow.y());
    ASSERT_TRUE(settled(*panel, home)) << "no settings page";
    // As it shows when it opens, with no row under the pointer.
    keyboard_->movePointer(panel->left() - 100, panel->bottom() + 100);
    auto form = resting(*panel);
    ASSERT_TRUE(form) << "the settings page did not come to rest";

    struct Closing {
        const char* how;
        std::function<void()> close;
    };
    const Closing closings[] = {
        {"a click on the X window", [&] { keyboard_->click(kDeskSpot.x(), kDeskSpot.y()); }},
        {"Escape", [&] { keyboard_->type(XK_Escape); }},
        {"a click on the status button",
            [&] {
                auto button = statusButton();
                if (button)
                    keyboard_->click(button->center().x(), button->center().y());
            }},
    };
    for (const Closing& closing : closings) {
        SCOPED_TRACE(closing.how);
        ASSERT_TRUE(menuPanelHasTheKeyboard(notch)) << "the panel did not take the keyboard";
        keyboard_->click(panel->left() + kFirstDropDown.x(), panel->top() + kFirstDropDown.y());
        ASSERT_TRUE(settled(*panel, *form)) << "the drop-down did not open";
        closing.close();
        bool closed = waitFor([&] { return !menuPanel(); }, 5s);
        if (!closed)
            picture(std::string("panel-after-") + closing.how);
        ASSERT_TRUE(closed) << "the panel did not close";
        // The compositor hands the keyboard back a moment after.
        ASSERT_TRUE(waitFor([&] { return !activeWindowIsTheWidgets(notch); }, 5s));
        panel = menuPanelOpens();
        ASSERT_TRUE(panel) << "the menu panel did not open again";
        // A busy widget may paint the page a moment after the panel shows.
        double difference = 1;
        waitFor([&] { return (difference = testing::snapshotDifference(capture(*panel), *form)) < 0.002; }, 5s);
        if (difference >= 0.002)
            picture(std::string("drop-down-after-") + closing.how);
        EXPECT_LT(difference, 0.002) << "the panel did not open on the settings page, list closed; the panel "
                                     << (menuPanel() ? "shows" : "is gone") << ", X's active window "
                                     << activeWindowDescribed();
    }
}

// Every window of the widget program that GNOME's top bar names is Mirel's:
// the About dialog, the widget's and the menu panel's windows that hold the
// keyboard for them.
using NotchInGnomeShell = NotchAmongTheSessionsWindows;

TEST_P(NotchInGnomeShell, TheTopBarNamesEveryWindowOfTheWidgetProgramMirel)
{
    auto notch = startNotch();
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    // Each window of the program GNOME Shell tracks, with the name of the
    // application it puts it under ("title=name|…", quoted as JSON in
    // GVariant's quotes).
    const std::string windows = "global.get_window_actors().map(a => a.meta_window).filter(w => w.get_pid() === "
        + std::to_string(notch.child().pid())
        + ").map(w => w.get_title() + '=' + imports.gi.Shell.WindowTracker.get_default().get_window_app(w).get_name())"
          ".join('|')";
    auto namedOtherThanMirel = [](std::string names) {
        if (names.starts_with("'\"") && names.ends_with("\"'"))
            names = names.substr(2, names.size() - 4);
        std::string others;
        std::istringstream each(names);
        for (std::string window; std::getline(each, window, '|');) {
            if (!window.ends_with("=Mirel"))
                others += window + "; ";
        }
        return others;
    };
    // The application the top bar names: none for a window it tracks no
    // application of, as the windows that hold the keyboard for the widget
    // and the menu panel (kept out of task bars), else Mirel.
    auto topBarNamesMirelOrNone = [&](std::optional<std::string>& named, bool noneToo) {
        return waitFor(
            [&] {
                named = session_->evaluateInShell(
                    "(b => b._visible ? b._label.get_text() : '')(imports.ui.main.panel.statusArea.appMenu)");
                return named == "'\"Mirel\"'" || (noneToo && named == "'\"\"'");
            },
            5s);
    };

    // The menu panel, with the keyboard.
    ASSERT_TRUE(menuPanelOpens()) << "the menu panel did not open";
    ASSERT_TRUE(menuPanelHasTheKeyboard(notch)) << "the panel did not take the keyboard";
    std::optional<std::string> named;
    EXPECT_TRUE(topBarNamesMirelOrNone(named, true)) << "the top bar names the menu panel's application "
                                                     << named.value_or("(no answer)");
    keyboard_->type(XK_Escape);
    ASSERT_TRUE(waitFor([&] { return !menuPanel(); }, 5s)) << "Escape did not close the panel";

    // The status button's own menu: "About Mirel" first.
    std::optional<QRect> button;
    ASSERT_TRUE(waitFor([&] { return (button = statusButton()).has_value(); }, 15s));
    keyboard_->click(button->center().x(), button->center().y(), 3);
    std::optional<QRect> menu;
    ASSERT_TRUE(waitFor([&] { return (menu = popUpMenu()).has_value(); }, 5s)) << "no menu on the status button";
    std::this_thread::sleep_for(300ms);
    keyboard_->click(menu->center().x(), menu->top() + 11);
    ASSERT_TRUE(waitFor([&] { return windowTitled("About Mirel", 100).has_value(); }, 10s)) << "no About dialog";
    // The widget, which has a window that takes the keyboard for it.
    ASSERT_TRUE(openByDoubleTap(notch)) << "the widget did not open with the keyboard";
    EXPECT_TRUE(topBarNamesMirelOrNone(named, true)) << "the top bar names the widget's application "
                                                     << named.value_or("(no answer)");
    std::optional<std::string> names;
    ASSERT_TRUE(waitFor(
        [&] {
            names = session_->evaluateInShell(windows);
            return names && names->find("About Mirel=") != std::string::npos;
        },
        10s))
        << "GNOME Shell did not say: " << names.value_or("(no answer)");
    EXPECT_EQ(namedOtherThanMirel(*names), "");

    // The About dialog clicked: the top bar names its application.
    auto about = windowTitled("About Mirel", 100);
    ASSERT_TRUE(about);
    keyboard_->click(about->center().x(), about->top() + 10);
    EXPECT_TRUE(topBarNamesMirelOrNone(named, false)) << "the top bar names the About dialog's application "
                                                      << named.value_or("(no answer)");
}

// The desktop's name without its spaces, as test names have none.
using mirel::testing::desktopName;

INSTANTIATE_TEST_SUITE_P(Compositors, NotchInAWaylandDesktopByTheTap,
    ::testing::Values(NestedDesktop::Kind::Kwin, NestedDesktop::Kind::GnomeShell, NestedDesktop::Kind::Weston),
    desktopName);

INSTANTIATE_TEST_SUITE_P(Compositors, NotchInAWaylandDesktopFromAnXWindow,
    ::testing::Values(NestedDesktop::Kind::Kwin, NestedDesktop::Kind::GnomeShell, NestedDesktop::Kind::Weston),
    desktopName);

// Weston shows the widget's card late (in these sessions only once the
// pointer has been over it), and gives the field no typing from a Wayland
// window: the outer screen has no card to find there.
INSTANTIATE_TEST_SUITE_P(Compositors, NotchAmongTheSessionsWindows,
    ::testing::Values(NestedDesktop::Kind::Kwin, NestedDesktop::Kind::GnomeShell), desktopName);

INSTANTIATE_TEST_SUITE_P(Gnome, NotchInGnomeShell, ::testing::Values(NestedDesktop::Kind::GnomeShell), desktopName);

INSTANTIATE_TEST_SUITE_P(Kde, NotchWithKdesPortal, ::testing::Values(NestedDesktop::Kind::Kwin), desktopName);

// From a Wayland window: Weston gives Xwayland the keyboard only when an X
// window it manages is clicked, which the widget's window is not.
INSTANTIATE_TEST_SUITE_P(Compositors, NotchInAWaylandDesktop,
    ::testing::Values(NestedDesktop::Kind::Kwin, NestedDesktop::Kind::GnomeShell), desktopName);

INSTANTIATE_TEST_SUITE_P(Compositors, NotchBesideTwoWindows,
    ::testing::Values(NestedDesktop::Kind::Kwin, NestedDesktop::Kind::GnomeShell), desktopName);

INSTANTIATE_TEST_SUITE_P(Compositors, NotchBesideAnXWindow,
    ::testing::Values(NestedDesktop::Kind::Kwin, NestedDesktop::Kind::GnomeShell, NestedDesktop::Kind::Weston),
    desktopName);

} // namespace
} // namespace mirel::notch

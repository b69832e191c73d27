// Where the keyboard goes around mirel-notch, as a user meets it:
// - in KDE's and GNOME's Wayland sessions (each compositor nested in a
//   private X server whose keyboard it takes), the right Super key's double
//   tap still opens the widget after the desktop's Alt+Tab, whose Alt comes
//   up while the desktop's switcher has the keyboard, out of X's hearing,
//   and the letters typed at once after the tap reach the field, all of them;
// - under the X11 window managers, with and without a compositing manager,
//   Escape in the menu panel opened over another program's window gives
//   that window the keyboard back;
// - with no window manager at all, a click on another window takes the
//   typing there from the widget, and the field's cue says so; Escape gives
//   the keyboard back to the window that had it, wherever the pointer is.

#include <gtest/gtest.h>

#include <QImage>
#include <QLibraryInfo>
#include <QPoint>
#include <QRect>

#include <csignal>
#include <filesystem>
#include <thread>

#include "native/notch/menu/view/pages/MenuBarView.h"
#include "native/notch/menu/view/status/PopupPlacement.h"
#include "native/notch/menu/view/status/StatusButton.h"
#include "native/notch/testing/FieldCue.h"
#include "native/notch/testing/ScreenPictures.h"
#include "native/notch/testing/NotchOnX11.h"
#include "native/notch/testing/WaylandSessionFixture.h"
#include "native/notch/testing/WindowManagerFixture.h"
#include "tests/support/kde_portal.h"
#include "tests/support/nested_desktop.h"
#include "tests/support/x11_desk.h"
// Last: they bring Xlib's macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include "native/notch/testing/MenuOnScreen.h"
#include "native/notch/testing/PanelOnX11.h"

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

// A screenshot of `screen` for a reader, in the build's folder of them.
void keepPicture(X11Desk& screen, const std::string& name)
{
    auto folder = mirel::testing::buildDirectory() / "notch-keys";
    std::filesystem::create_directories(folder);
    screen.saveScreenshot(folder / (name + ".png"));
}

// The session's X window (the test's own, full screen) and a maximised
// Wayland window, Alt+Tab going between them.
class TheDoubleTapInAWaylandSession : public testing::InAWaylandSession {
protected:
    void picture(const std::string& name) { mirel::testing::keepPicture(*keyboard_, "notch-keys", GetParam(), name); }
    // Whether the X window has the keyboard: what is typed at the session
    // reaches it.
    bool xWindowTyped(const std::string& text)
    {
        desk_->typedBelow();
        keyboard_->typeText(text);
        std::string typed;
        return waitFor([&] { return (typed += desk_->typedBelow()).find(text) != std::string::npos; }, 2s);
    }
    // Whether the Wayland window has the keyboard: it writes what it is typed.
    bool waylandWindowTyped(const std::string& text)
    {
        keyboard_->typeText(text);
        auto deadline = std::chrono::steady_clock::now() + 2s;
        std::string typed;
        while (typed.find(text) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            auto line = left > 0ms ? wayland_->readLine(left) : std::nullopt;
            if (!line)
                return false;
            if (*line != "clicked" && *line != "shown")
                typed += *line;
        }
        return true;
    }
    // Alt held, Tab, Alt let go: the desktop's switcher goes to the other
    // window, which then has the keyboard (tried again while the switcher
    // is still starting on a busy machine).
    bool altTabTo(const std::function<bool()>& hasTheKeyboard)
    {
        const unsigned alt = keyboard_->code(XK_Alt_L);
        const unsigned tab = keyboard_->code(XK_Tab);
        return waitFor(
            [&] {
                keyboard_->key(alt, true);
                std::this_thread::sleep_for(50ms);
                keyboard_->tap(tab);
                std::this_thread::sleep_for(300ms);
                keyboard_->key(alt, false);
                return waitFor(hasTheKeyboard, 3s);
            },
            20s);
    }
    bool panelShown() { return testing::findPanel(display_, DefaultRootWindow(display_)).has_value(); }
    // Double taps of the right Super key, by its key code, until the widget
    // shows or `limit` has passed.
    bool opensByDoubleTap(std::chrono::milliseconds limit)
    {
        return waitFor(
            [&] {
                keyboard_->doubleTapRightSuper();
                return waitFor([&] { return panelShown(); }, 2s);
            },
            limit);
    }

    // Escape until the widget has gone: GNOME Shell hands the widget the
    // keyboard a moment after it opened, and an Escape before that goes
    // to the X window.
    bool closesByEscape()
    {
        return waitFor(
            [&] {
                keyboard_->type(XK_Escape);
                return waitFor([&] { return !panelShown(); }, 1s);
            },
            10s);
    }

    std::optional<ChildHarness> wayland_;
};

// The X window has the keyboard; Alt+Tab to the Wayland window and Alt+Tab
// back, both times Alt let go while the desktop's switcher has the
// keyboard: the double tap opens the widget as it did before.
TEST_P(TheDoubleTapInAWaylandSession, OpensAfterAltTabAwayAndBack)
{
    auto notch = startNotch();
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    auto environment = session_->clientEnvironment();
    environment.emplace_back("QT_QPA_PLATFORM", "wayland");
    wayland_.emplace(ChildHarness::Options{
        .executable = mirel::testing::buildDirectory() / "tests/support/mirel-test-wayland-window",
        .environment = environment});
    ASSERT_EQ(wayland_->readLine(30s), "shown") << "the Wayland window did not show";
    // A busy compositor activates a window some time after it shows: the
    // Wayland window has had the keyboard before the X window takes it.
    // GNOME Shell may open it behind the X window, which is minimised for
    // the click.
    XIconifyWindow(display_, desk_->below(), DefaultScreen(display_));
    XFlush(display_);
    ASSERT_TRUE(waitFor(
        [&] {
            keyboard_->click(kWidth / 2, kHeight / 2);
            return waylandWindowTyped("w");
        },
        30s))
        << "the Wayland window did not take the keyboard";
    // The X window in front, clicked: it has the keyboard.
    bool xFirst = waitFor(
        [&] {
            desk_->activateBelow();
            std::this_thread::sleep_for(200ms);
            keyboard_->click(kWidth / 2, kHeight - 60);
            return xWindowTyped("x");
        },
        30s);
    if (!xFirst)
        picture("x-window-first");
    ASSERT_TRUE(xFirst) << NestedDesktop::name(GetParam()) << " did not give the X window the keyboard";

    // The tap works before any Alt+Tab.
    bool first = opensByDoubleTap(30s);
    if (!first)
        picture("double-tap-first");
    ASSERT_TRUE(first) << "the double tap did not open the widget at all";
    ASSERT_TRUE(closesByEscape()) << "Escape did not close the widget";
    ASSERT_TRUE(waitFor([&] { return xWindowTyped("x"); }, 10s)) << "Escape did not give the X window the keyboard";

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        bool away = altTabTo([&] { return waylandWindowTyped("w"); });
        if (!away)
            picture("alt-tab-away");
        ASSERT_TRUE(away) << "Alt+Tab did not give the Wayland window the keyboard";
        bool back = altTabTo([&] { return xWindowTyped("x"); });
        if (!back)
            picture("alt-tab-back");
        ASSERT_TRUE(back) << "Alt+Tab did not give the X window the keyboard back";

        bool opened = opensByDoubleTap(8s);
        if (!opened)
            picture("double-tap-after-alt-tab");
        ASSERT_TRUE(opened) << "the double tap did not open the widget after Alt+Tab";
        ASSERT_TRUE(closesByEscape()) << "Escape did not close the widget";
        ASSERT_TRUE(waitFor([&] { return xWindowTyped("x"); }, 10s)) << "Escape did not give the keyboard back";
    }
}

// KDE's shortcut (Ctrl+Alt+Space) through its own portal, pressed while the
// X window has the keyboard: KWin takes Space, the widget opens and takes
// the keyboard while Ctrl and Alt are still down. Closed again, the double
// tap opens it.
using TheDoubleTapInKde = TheDoubleTapInAWaylandSession;

TEST_P(TheDoubleTapInKde, OpensAfterTheDesktopsShortcut)
{
    std::string missing, failure;
    auto portal = mirel::testing::KdePortal::start(*session_, missing, failure);
    if (!missing.empty())
        GTEST_SKIP() << "not installed: " << missing;
    ASSERT_TRUE(portal) << failure;
    auto notch = startNotch();
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    ASSERT_TRUE(waitFor(
        [&] {
            keyboard_->click(kWidth / 2, kHeight - 60);
            return xWindowTyped("x");
        },
        30s))
        << "the X window did not take the keyboard";

    const unsigned control = keyboard_->code(XK_Control_L);
    const unsigned alt = keyboard_->code(XK_Alt_L);
    const unsigned space = keyboard_->code(XK_space);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        // Tried again until the portal has the shortcut.
        bool shortcut = waitFor(
            [&] {
                keyboard_->key(control, true);
                keyboard_->key(alt, true);
                keyboard_->tap(space);
                std::this_thread::sleep_for(100ms);
                keyboard_->key(alt, false);
                keyboard_->key(control, false);
                return waitFor([&] { return panelShown(); }, 2s);
            },
            30s);
        ASSERT_TRUE(shortcut) << "the shortcut did not open the widget:\n" << portal->backEndErrors();
        ASSERT_TRUE(closesByEscape()) << "Escape did not close the widget";
        ASSERT_TRUE(waitFor([&] { return xWindowTyped("x"); }, 10s)) << "Escape did not give the keyboard back";

        bool opened = opensByDoubleTap(8s);
        if (!opened)
            picture("double-tap-after-shortcut");
        ASSERT_TRUE(opened) << "the double tap did not open the widget after the desktop's shortcut";
        ASSERT_TRUE(closesByEscape()) << "Escape did not close the widget";
        ASSERT_TRUE(waitFor([&] { return xWindowTyped("x"); }, 10s)) << "Escape did not give the keyboard back";
    }
}

// KDE's shortcut through its own portal, for a widget that replaced others
// as the desktop replaces one that crashed or stopped answering: the old
// one killed, or stopped first and killed once the next one runs. Each
// time Control+Alt+Space opens the widget that runs now.
using TheShortcutInKde = TheDoubleTapInAWaylandSession;

TEST_P(TheShortcutInKde, OpensTheWidgetThatReplacedEarlierOnes)
{
    std::string missing, failure;
    auto portal = mirel::testing::KdePortal::start(*session_, missing, failure);
    if (!missing.empty())
        GTEST_SKIP() << "not installed: " << missing;
    ASSERT_TRUE(portal) << failure;
    auto startWidget = [&] {
        auto environment = session_->clientEnvironment();
        environment.emplace_back("QT_QPA_PLATFORM", "");
        return std::make_unique<testing::NotchOnX11>(session_->xwaylandDisplay(), environment, true);
    };
    // Pressed again while the portal may still be binding it, up to a
    // minute.
    auto opensByTheShortcut = [&](testing::NotchOnX11& widget) {
        return waitFor(
            [&] {
                keyboard_->chord({XK_Control_L, XK_Alt_L, XK_space});
                return waitFor([&] { return testing::activeWindowIsOf(display_, widget.child().pid()); }, 2s);
            },
            60s);
    };
    auto widget = startWidget();
    ASSERT_TRUE(widget->readyWithOneAgent()) << widget->child().startError();
    ASSERT_TRUE(opensByTheShortcut(*widget)) << "the shortcut did not open the first widget:\n"
                                             << widget->child().standardError() << portal->backEndErrors();
    ASSERT_TRUE(closesByEscape()) << "Escape did not close the widget";

    struct Replacement {
        const char* name;
        bool stoppedFirst;
    };
    const std::vector<Replacement> replacements = {{"killed", false}, {"stopped, then killed", true}, {"killed", false},
        {"stopped, then killed", true}, {"killed", false}};
    for (const auto& r : replacements) {
        SCOPED_TRACE(r.name);
        const pid_t old = widget->child().pid();
        ASSERT_EQ(::kill(old, r.stoppedFirst ? SIGSTOP : SIGKILL), 0);
        auto next = startWidget();
        ASSERT_TRUE(next->readyWithOneAgent()) << next->child().startError();
        if (r.stoppedFirst) {
            ASSERT_EQ(::kill(old, SIGKILL), 0);
        }
        ASSERT_TRUE(widget->child().waitExit(60s)) << "the old widget did not end";
        widget = std::move(next);
        ASSERT_TRUE(opensByTheShortcut(*widget)) << "the shortcut did not open the widget that runs now:\n"
                                                 << widget->child().standardError() << portal->backEndErrors();
        ASSERT_TRUE(closesByEscape()) << "Escape did not close the widget";
    }
}

// The session's X client has the keyboard; letters typed right after the
// second tap ends, 30 ms apart, before the widget can have shown, are the
// widget's: the X server keeps them from the second press on, and the
// compositor hands its keyboard to the widget's window (shown already,
// ready to be activated) without dropping any. None reaches the X client,
// and the field reads the whole word.
using TheTypingAfterTheDoubleTapInAWaylandSession = testing::FromTheSessionsXClient;

TEST_P(TheTypingAfterTheDoubleTapInAWaylandSession, TheLettersTypedAtOnceAreTheWidgets)
{
    auto notch = startNotch();
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    auto panelShown = [&] { return testing::findPanel(display_, DefaultRootWindow(display_)).has_value(); };
    int unnoticed = 0;
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        const std::string word = "quick" + std::to_string(round);
        // A second tap of 150 ms, as a user's, then the word at once.
        auto keys = X11Desk::pacedDoubleTap();
        keys.back().delay = 150ms;
        for (char c : word + "\r") {
            const unsigned code = keyboard_->code(c == '\r' ? XK_Return : KeySym(static_cast<unsigned char>(c)));
            keys.push_back({code, true, 20ms});
            keys.push_back({code, false, 10ms});
        }
        desk_->typedBelow();
        keyboard_->pacedKeys(keys);
        keyboard_->settle();
        // A compositor starved for a moment stamps the taps as it reads
        // them, not as they were pressed, and a double tap may come out too
        // slow to be one: then nothing opens and the X client rightly has
        // the word. The round is tapped again, as a user would.
        if (!waitFor(panelShown, 5s)) {
            const std::string typed = desk_->typedBelow();
            ASSERT_EQ(typed, word + "\r")
                << "the double tap opened nothing and the X client did not read the word as typed";
            ASSERT_LT(++unnoticed, 3) << "the double tap opened nothing, " << unnoticed << " times";
            --round;
            continue;
        }
        auto prompt = notch.next("prompt");
        const std::string below = desk_->typedBelow();
        if (!prompt || (*prompt)["text"] != word)
            mirel::testing::keepPicture(*keyboard_, "notch-keys", GetParam(), "typed-at-once");
        ASSERT_TRUE(prompt) << "nothing reached the field; the X client read \"" << below << "\"";
        EXPECT_EQ((*prompt)["text"], word);
        EXPECT_EQ(below, "") << "letters typed after the double tap went to the X client";
        ASSERT_TRUE(notch.answer(*prompt, "ok"));
        keyboard_->type(XK_Escape);
        ASSERT_TRUE(waitFor([&] { return !panelShown(); }, 10s)) << "Escape did not close the widget";
        ASSERT_TRUE(mirel::testing::deskTakesTheKeyboard(*keyboard_, *desk_, kDeskSpot.x(), kDeskSpot.y()))
            << "the X client did not take the keyboard back";
    }
}

// One tap of the right Super key, then right away the key held with
// letters, and letters after it: no double tap, so the X client gets every
// letter as typed, in order, as the X server's own key events (xterm takes
// no other), those typed with Super held with its modifier, as Super+e.
// At a hand's paces, before and after the widget was once opened.
TEST_P(TheTypingAfterTheDoubleTapInAWaylandSession, KeysWithTheSuperKeyAfterATapReachTheXClientAsTyped)
{
    auto notch = startNotch();
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    const unsigned super = mirel::testing::kRightSuperKeyCode;
    // The first letter as soon as a hand can, and later, once the
    // compositor has long taken in what the tap started.
    struct Pace {
        std::chrono::milliseconds secondPress; // after the tap
        std::chrono::milliseconds firstLetter; // after the second press
    };
    auto panelShown = [&] { return testing::findPanel(display_, DefaultRootWindow(display_)).has_value(); };
    for (const bool openedBefore : {false, true}) {
        // Once opened and closed, the widget's window that takes the keyboard
        // from the compositor has been active before.
        if (openedBefore) {
            ASSERT_TRUE(doubleTapUntil(panelShown)) << "the double tap did not open the widget";
            ASSERT_TRUE(waitFor(
                [&] {
                    keyboard_->type(XK_Escape);
                    return waitFor([&] { return !panelShown(); }, 1s);
                },
                60s))
                << "Escape did not close the widget";
            ASSERT_TRUE(mirel::testing::deskTakesTheKeyboard(*keyboard_, *desk_, kDeskSpot.x(), kDeskSpot.y()))
                << "the X client did not take the keyboard back";
            while (notch.child().readJsonOfType("keyboard-hold", 1s)) {
            }
        }
        for (const Pace pace : {Pace{120ms, 25ms}, Pace{120ms, 150ms}, Pace{300ms, 100ms}, Pace{250ms, 300ms}}) {
            SCOPED_TRACE(::testing::Message() << (openedBefore ? "opened before, " : "") << "Super again "
                                              << pace.secondPress.count() << " ms after the tap, a letter "
                                              << pace.firstLetter.count() << " ms after it");
            const auto firstLetter = pace.firstLetter;
            std::vector<X11Desk::PacedKey> keys
                = {{super, true}, {super, false, 60ms}, {super, true, pace.secondPress}};
            auto letters = [&](const std::string& text, std::chrono::milliseconds first) {
                for (char c : text) {
                    keys.push_back({keyboard_->code(KeySym(c)), true, first});
                    keys.push_back({keyboard_->code(KeySym(c)), false, 10ms});
                    first = 25ms;
                }
            };
            letters("bjq", firstLetter);
            keys.push_back({super, false, 25ms});
            letters("abc", 25ms);
            (void)desk_->keysBelow();
            keyboard_->pacedKeys(keys);
            keyboard_->settle();
            const X11Desk::Typed typed = desk_->keysBelowUntil(6, 10s);
            if (typed.text != "bjqabc")
                mirel::testing::keepPicture(*keyboard_, "notch-keys", GetParam(), "keys-with-super");
            EXPECT_EQ(typed.text, "bjqabc");
            EXPECT_EQ(typed.withSuper, "bjq")
                << "the letters typed with Super held came without its modifier, or after";
            EXPECT_EQ(typed.sentByAClient, 0) << "keys came as another client's";
            EXPECT_FALSE(testing::findPanel(display_, DefaultRootWindow(display_)).has_value()) << "the widget opened";
            // The widget held the keys for what might have been the double
            // tap, and let them go on.
            auto held = notch.next("keyboard-hold");
            EXPECT_TRUE(held && (*held)["held"] == true) << "the keys were not held";
            auto letGo = notch.next("keyboard-hold");
            EXPECT_TRUE(letGo && (*letGo)["held"] == false) << "the hold did not end";
        }
    }
}

using mirel::testing::desktopName;

INSTANTIATE_TEST_SUITE_P(Compositors, TheTypingAfterTheDoubleTapInAWaylandSession,
    ::testing::Values(NestedDesktop::Kind::Kwin, NestedDesktop::Kind::GnomeShell), desktopName);

INSTANTIATE_TEST_SUITE_P(Compositors, TheDoubleTapInAWaylandSession,
    ::testing::Values(NestedDesktop::Kind::Kwin, NestedDesktop::Kind::GnomeShell), desktopName);

INSTANTIATE_TEST_SUITE_P(Kde, TheDoubleTapInKde, ::testing::Values(NestedDesktop::Kind::Kwin), desktopName);

INSTANTIATE_TEST_SUITE_P(Kde, TheShortcutInKde, ::testing::Values(NestedDesktop::Kind::Kwin), desktopName);

// Under a window manager: another program's window has the keyboard, the
// double tap opens the widget, a left click on the status button closes it
// and shows the menu panel, and Escape there gives the keyboard back to the
// window the user was in.
using TheMenuPanelUnderAWindowManager = testing::NotchUnderAWindowManager;

TEST_P(TheMenuPanelUnderAWindowManager, EscapeGivesTheKeyboardBackToTheWindowTheUserWasIn)
{
    X11Desk desk(server_->display());
    ASSERT_TRUE(desk.ok());
    ASSERT_TRUE(desk.giveBelowTheKeyboard(30s))
        << "the other window did not get the keyboard";
    testing::NotchOnX11 notch(server_->display());
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    testing::MenuOnScreen menu(desk, {kWidth, kHeight});
    const std::string name = testing::windowManagerName({GetParam(), 0});
    // The menu panel is told from the window below by its colour.
    fillTheScreenWithoutATitleBar(desk, kWidth, kHeight);
    ASSERT_TRUE(waitFor([&] { return !menu.panelShown(); }, 10s)) << "the window below does not reach the panel's place";

    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        ASSERT_TRUE(desk.openPanelByDoubleTap(30s)) << "the widget did not open with the keyboard";
        ASSERT_TRUE(waitFor([&] { return menu.buttonShown(); }, 10s)) << "no status button";
        menu.clickButton();
        bool shown = waitFor([&] { return menu.panelShown(); }, 10s);
        if (!shown)
            keepPicture(desk, name + "-menu-panel");
        ASSERT_TRUE(shown) << "the left click on the status button showed no menu panel";
        std::this_thread::sleep_for(300ms); // drawn, its keyboard taken
        desk.type(XK_Escape);
        ASSERT_TRUE(waitFor([&] { return !menu.panelShown(); }, 5s)) << "Escape did not close the menu panel";
        desk.typedBelow();
        bool back = waitFor([&] { return desk.focusIsBelow(); }, 5s);
        if (!back)
            keepPicture(desk, name + "-after-escape");
        desk.typeText("back");
        std::string typed;
        EXPECT_TRUE(waitFor([&] { return (typed += desk.typedBelow()).find("back") != std::string::npos; }, 3s))
            << "the typing after Escape did not reach the window the user was in";
        ASSERT_TRUE(back) << "Escape gave the keyboard to another window than the one the user was in";
    }
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, TheMenuPanelUnderAWindowManager,
    ::testing::Values("openbox", "openbox+xcompmgr", "xfwm4 --compositor=off", "xfwm4 --compositor=on",
        "xfwm4 --compositor=off+xcompmgr"),
    testing::windowManagerName);

// No window manager at all (Xvfb alone, or with a compositing manager and
// nothing else): nothing moves the keyboard on a click but the widget
// itself, which lets go of it on a press on another window, which the click
// then gives the typing; the field's cue turns grey. A click on the field
// takes the keyboard back.
using TheWidgetWithoutAWindowManager = testing::NotchUnderAWindowManager;

TEST_P(TheWidgetWithoutAWindowManager, AClickOnAnotherWindowTakesTheTypingThere)
{
    X11Desk desk(server_->display());
    ASSERT_TRUE(desk.ok());
    const std::string name = testing::windowManagerName({GetParam(), 0});
    const testing::CueLook cue = testing::cueOnScreen(desk, testing::promptRowOnAScreen(kWidth));
    testing::NotchOnX11 notch(server_->display());
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    auto typePrompt = [&](const std::string& text) {
        desk.typeText(text);
        desk.type(XK_Return);
        return notch.next("prompt");
    };

    ASSERT_TRUE(desk.openPanelByDoubleTap(30s)) << "the widget did not open with the keyboard";
    EXPECT_TRUE(testing::showsItHasTheTyping(cue, 5s)) << "opened with the keyboard";
    keepPicture(desk, name + "-typing-here");
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        const QPoint elsewhere{100 + 40 * round, kHeight - 100};
        desk.belowWasClicked();
        desk.click(elsewhere.x(), elsewhere.y());
        ASSERT_TRUE(waitFor([&] { return desk.belowWasClicked(); }, 3s))
            << "the click did not reach the other window";
        // The widget hears of the press on a connection of its own, a
        // moment after: keys typed before that still go to the field.
        bool focused = waitFor([&] { return desk.focusIsBelow(); }, 5s);
        if (!focused)
            keepPicture(desk, name + "-click-elsewhere");
        ASSERT_TRUE(focused) << "the click on another window left the keyboard with the widget";
        desk.typedBelow();
        desk.typeText("elsewhere");
        std::string typed;
        bool there = waitFor([&] { return (typed += desk.typedBelow()).find("elsewhere") != std::string::npos; }, 3s);
        if (!there)
            keepPicture(desk, name + "-click-elsewhere");
        ASSERT_TRUE(there) << "the typing after a click on another window did not reach it";
        bool grey = testing::showsItHasNoTyping(cue, 5s);
        if (round == 1 || !grey)
            keepPicture(desk, name + "-typing-elsewhere");
        EXPECT_TRUE(grey) << "the field shows the typing the other window has";

        desk.click(kField.x(), kField.y());
        ASSERT_TRUE(waitFor([&] { return desk.panelHasFocus(); }, 5s)) << "the click on the field took no keyboard";
        EXPECT_TRUE(testing::showsItHasTheTyping(cue, 5s)) << "after a click on the field";
        auto prompt = typePrompt("field" + std::to_string(round));
        ASSERT_TRUE(prompt) << "the typing after a click on the field did not reach it";
        EXPECT_EQ((*prompt)["text"], "field" + std::to_string(round));
        EXPECT_EQ(desk.typedBelow().find("field"), std::string::npos) << "the other window got the typing too";
        ASSERT_TRUE(notch.answer(*prompt, "ok"));
    }
}

// The user's window took the keyboard itself, as programs do where no
// window manager runs, and the pointer rests on another window: Escape
// after the double tap gives the keyboard back to the user's window, not
// to the one under the pointer. A window that went while the widget was
// open leaves the keyboard to follow the pointer, as X does by itself.
TEST_P(TheWidgetWithoutAWindowManager, EscapeGivesTheKeyboardBackToTheWindowThatHadIt)
{
    X11Desk users(server_->display());
    X11Desk other(server_->display());
    ASSERT_TRUE(users.ok() && other.ok());
    XMoveResizeWindow(display_, users.below(), 0, kHeight / 4, kWidth / 2, kHeight * 3 / 4);
    XMoveResizeWindow(display_, other.below(), kWidth / 2, kHeight / 4, kWidth / 2, kHeight * 3 / 4);
    XSync(display_, False);
    testing::NotchOnX11 notch(server_->display());
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();

    struct Case {
        const char* name;
        bool usersWindowGoes; // unmapped while the widget is open
    };
    for (const Case& c : {Case{"the user's window stays", false}, Case{"the user's window stays, again", false},
             Case{"the user's window goes meanwhile", true}}) {
        SCOPED_TRACE(c.name);
        XMapRaised(display_, users.below());
        XSync(display_, False);
        ASSERT_TRUE(waitFor(
            [&] {
                users.focusBelow();
                return users.focusIsBelow();
            },
            60s))
            << "the user's window did not take the keyboard";
        other.movePointer(kWidth * 3 / 4, kHeight / 2);
        ASSERT_TRUE(users.openPanelByDoubleTap(60s)) << "the widget did not open with the keyboard";
        if (c.usersWindowGoes) {
            XUnmapWindow(display_, users.below());
            XSync(display_, False);
        }
        users.type(XK_Escape);
        X11Desk& typedIn = c.usersWindowGoes ? other : users;
        X11Desk& notTypedIn = c.usersWindowGoes ? users : other;
        // The widget lets go as it hides, and gives the keyboard to the
        // user's window right after: typed in between, a key would follow
        // the pointer. Each window's own view leaves out only itself as the
        // widget.
        bool back = waitFor(
            [&] { return c.usersWindowGoes ? !users.panelHasFocus() || !other.panelHasFocus() : users.focusIsBelow(); },
            60s);
        ASSERT_TRUE(back) << "the keyboard did not come back: " << users.focusHolder() << " holds it";
        (void)typedIn.typedBelow();
        (void)notTypedIn.typedBelow();
        users.typeText("back");
        std::string typed;
        EXPECT_TRUE(waitFor([&] { return (typed += typedIn.typedBelow()).find("back") != std::string::npos; }, 60s))
            << "the typing after Escape did not reach the window it should: " << users.focusHolder()
            << " holds the keyboard";
        EXPECT_EQ(notTypedIn.typedBelow(), "") << "the typing after Escape reached the other window";
    }
}

INSTANTIATE_TEST_SUITE_P(Alone, TheWidgetWithoutAWindowManager, ::testing::Values("none", "none+xcompmgr"),
    testing::windowManagerName);

} // namespace
} // namespace mirel::notch

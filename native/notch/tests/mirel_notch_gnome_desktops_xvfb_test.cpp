// mirel-notch beside what the desktop itself keeps at the top of the screen
// and in its lists of applications, in the Wayland sessions of GNOME (GNOME
// Shell) and KDE Plasma (KWin), each nested in a private X server whose
// keyboard and mouse it takes, and under the X11 window managers people
// run: a maximised window's title bar, its close button included, lies
// clear of the status button; the window that takes the keyboard for the
// widget puts no application in the desktop's window switcher, however
// often the widget opens; a session that asks Qt for Wayland still gets
// the widget through Xwayland. One compositor serves each desktop's tests.

#include <gtest/gtest.h>

#include <QLibraryInfo>
#include <QPoint>
#include <QRect>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/process/process.h"
#include "native/notch/testing/NotchOnX11.h"
#include "native/notch/testing/WaylandSessionFixture.h"
#include "native/notch/testing/WindowManagerFixture.h"
#include "tests/support/nested_desktop.h"
#include "tests/support/nested_x_client.h"
#include "tests/support/x11_desk.h"
// Last: they bring Xlib's macros.
#include "native/notch/testing/NestedSessionWindows.h"
#include "native/notch/testing/PanelOnX11.h"
#include <X11/Xatom.h>

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;
using mirel::testing::NestedDesktop;
using mirel::testing::waitFor;
using mirel::testing::X11Desk;

constexpr int kWidth = testing::InAWaylandSession::kWidth;
constexpr int kHeight = testing::InAWaylandSession::kHeight;

// The status button: of the program's windows titled "Mirel", neither the
// widget's nor one of the single pixels that hold the keyboard for it.
std::optional<QRect> statusButtonOn(Display* display)
{
    return testing::findInTree(display, DefaultRootWindow(display), [&](::Window candidate) -> std::optional<QRect> {
        XWindowAttributes attributes{};
        if (testing::titleOf(display, candidate) != "Mirel" || !XGetWindowAttributes(display, candidate, &attributes)
            || attributes.width <= 1 || attributes.width >= 100 || attributes.map_state != IsViewable)
            return std::nullopt;
        int x = 0, y = 0;
        ::Window child = 0;
        XTranslateCoordinates(display, candidate, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        return QRect(x, y, attributes.width, attributes.height);
    });
}

// Where `window` shows with the window manager's frame around it (its
// title bar and buttons): the root's child that holds it.
std::optional<QRect> framedArea(Display* display, ::Window window)
{
    for (int depth = 0; depth < 8; ++depth) {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            return std::nullopt;
        if (children)
            XFree(children);
        if (parent == root) {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(display, window, &attributes))
                return std::nullopt;
            return QRect(attributes.x, attributes.y, attributes.width, attributes.height);
        }
        window = parent;
    }
    return std::nullopt;
}

// Whether the window manager manages a window that reserves a strip of the
// screen (it has written WM_STATE on it, as it does when it takes a window
// in, struts included).
bool stripTakenIn(Display* display)
{
    auto has = [display](::Window window, const char* property) {
        int count = 0;
        Atom* atoms = XListProperties(display, window, &count);
        bool found = false;
        for (int i = 0; i < count && !found; ++i)
            found = atoms[i] == XInternAtom(display, property, False);
        if (atoms)
            XFree(atoms);
        return found;
    };
    return testing::findInTree(display, DefaultRootWindow(display), [&](::Window candidate) -> std::optional<bool> {
        if (has(candidate, "_NET_WM_STRUT_PARTIAL") && has(candidate, "WM_STATE"))
            return true;
        return std::nullopt;
    }).has_value();
}

// The frame of `window` once maximised: wider than half the screen's
// `width`, holding still (a window manager may place it twice: as it
// maximises it, and once the desktop's reserved areas change) and clear of
// `keptClear`. Where it keeps a maximised window out of a strip along part
// of an edge is its choice: GNOME Shell makes the window narrower, the
// others lower. It takes a newly reserved strip in at its own pace: GNOME
// Shell, on a busy machine, counts it in its work area half a second after
// it took in the window that reserves it, and a window maximised meanwhile
// lies over the strip until then. So a frame that holds still over
// `keptClear` is looked at again until it moves clear; after a minute, the
// last frame that held still, wherever it lies.
std::optional<QRect> maximisedFrame(Display* display, ::Window window, int width, const QRect& keptClear)
{
    std::optional<QRect> frame, last, settled;
    int still = 0;
    waitFor(
        [&] {
            mirel::testing::askToMaximise(display, window, true);
            frame = framedArea(display, window);
            still = frame && frame == last && frame->width() > width / 2 ? still + 1 : 0;
            last = frame;
            if (still < 5)
                return false;
            settled = frame;
            return !frame->intersects(keptClear);
        },
        60s);
    return settled;
}

std::string described(const std::optional<QRect>& area)
{
    if (!area)
        return "(none)";
    std::ostringstream text;
    text << area->width() << "x" << area->height() << "+" << area->x() << "+" << area->y();
    return text.str();
}

// One nested session for every test of a desktop: each test starts its own
// widget in it, beside the session's X client. Only the test that asks for
// Wayland needs Qt's Wayland platform, and says so itself.
class NotchInANestedDesktop : public testing::InAWaylandSession {
protected:
    NotchInANestedDesktop()
        : InAWaylandSession({.keptForTheSuite = true, .qtWaylandClients = false})
    {
    }

    // The session's X client clicked where it shows, until it has the
    // keyboard.
    bool deskHasTheKeyboard()
    {
        return mirel::testing::deskTakesTheKeyboard(*keyboard_, *desk_, kWidth / 2, kHeight - 60);
    }
    std::optional<unsigned long> activeWindow()
    {
        return mirel::testing::windowProperty(display_, DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    }
    // What a KWin script evaluates `expression` to, as KWin prints it in
    // its log; none when KWin does not say within a few seconds.
    std::optional<std::string> kwinSays(const std::string& expression)
    {
        auto gdbus = mirel::findExecutable("gdbus");
        if (!gdbus)
            return std::nullopt;
        const std::string marker = "mirel-probe-" + std::to_string(++probes_) + "=";
        const auto script = scripts_.path() / (marker + ".js");
        std::ofstream(script) << "print('" << marker << "' + (" << expression << "));\n";
        auto call = [&](std::vector<std::string> arguments) {
            arguments.insert(arguments.begin(),
                {"call", "--session", "--dest", "org.kde.KWin", "--object-path", "/Scripting", "--method"});
            mirel::testing::ChildHarness gdbusCall(
                {.executable = *gdbus, .arguments = arguments, .environment = session_->clientEnvironment()});
            return gdbusCall.readLine(10s).has_value();
        };
        if (!call({"org.kde.kwin.Scripting.loadScript", script.string(), marker})
            || !call({"org.kde.kwin.Scripting.start"}))
            return std::nullopt;
        std::optional<std::string> said;
        waitFor(
            [&] {
                const std::string log = session_->log();
                auto at = log.find(marker);
                if (at == std::string::npos)
                    return false;
                at += marker.size();
                said = log.substr(at, log.find('\n', at) - at);
                return true;
            },
            5s);
        return said;
    }
    void picture(const std::string& name)
    {
        mirel::testing::keepPicture(*keyboard_, "notch-gnome-desktops", GetParam(), name);
    }

    mirel::testing::TempDir scripts_;
    int probes_ = 0;
};

// With a window maximised (GNOME's terminal, as a user met it), its title
// bar and the close button at its right end lie under no part of the
// status button, so a click there reaches them: the desktop keeps windows
// out of the strip the button stands in, once it has taken the strip in.
TEST_P(NotchInANestedDesktop, AMaximisedWindowsTitleBarLiesClearOfTheStatusButton)
{
    auto notch = startNotch();
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    std::optional<QRect> button;
    ASSERT_TRUE(waitFor([&] { return (button = statusButtonOn(display_)).has_value(); }, 15s)) << "no status button";
    ASSERT_TRUE(waitFor([&] { return stripTakenIn(display_); }, 15s)) << "no window reserves the button's strip";
    auto frame = maximisedFrame(display_, desk_->below(), kWidth, *button);
    if (!frame || frame->intersects(*button))
        picture("maximised");
    ASSERT_TRUE(frame) << "the window did not maximise";
    EXPECT_FALSE(frame->intersects(*button)) << "the maximised window " << described(frame)
                                             << " lies under the status button " << described(button);
    // The button stays where it was placed.
    EXPECT_EQ(statusButtonOn(display_), button);
}

// The window that takes the keyboard for the widget is in no window
// switcher: GNOME Shell's Alt+Tab and its dash list the windows of its
// tab list and the applications it counts as running, and none is the
// widget program's, also after the widget opened a second time (a window
// manager forgets a window's states when it is withdrawn).
TEST_P(NotchInANestedDesktop, TheWindowThatTakesTheKeyboardIsInNoWindowSwitcher)
{
    auto notch = startNotch();
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    ASSERT_TRUE(deskHasTheKeyboard()) << "the X client did not take the keyboard";
    const std::string pid = std::to_string(notch.child().pid());
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE("opening " + std::to_string(opening));
        ASSERT_TRUE(openByDoubleTap(notch)) << "the widget did not open with the keyboard";
        if (GetParam() == NestedDesktop::Kind::GnomeShell) {
            // "switcher=…; running=…; topbar=…": the program's windows in the
            // tab list, the running applications with a window of its, and
            // what the top bar names while the widget has the keyboard.
            const std::string listed = "(ours => 'switcher=' + global.display.get_tab_list(imports.gi.Meta.TabList.NORMAL, null)"
                ".filter(ours).map(w => w.get_title()).join(',')"
                " + '; running=' + imports.gi.Shell.AppSystem.get_default().get_running()"
                ".filter(a => a.get_windows().some(ours)).map(a => a.get_name()).join(',')"
                " + '; topbar=' + (b => b._visible ? b._label.get_text() : '')(imports.ui.main.panel.statusArea.appMenu))"
                "(w => w.get_pid() === " + pid + ")";
            std::optional<std::string> said;
            bool none = waitFor(
                [&] {
                    said = session_->evaluateInShell(listed);
                    return said == "'\"switcher=; running=; topbar=\"'";
                },
                5s);
            EXPECT_TRUE(none) << "GNOME Shell lists the widget program: " << said.value_or("(no answer)");
        } else {
            // KWin's own word, from a script of its: its switcher leaves out
            // a window that skips it, its task bar one that skips that.
            auto said = kwinSays("workspace.clientList().filter(c => c.pid === " + pid
                + ").map(c => c.skipSwitcher + '/' + c.skipTaskbar + '/' + c.skipPager).join(',')");
            ASSERT_TRUE(said) << "KWin did not run the script:\n" << session_->log();
            EXPECT_TRUE(said->find("false") == std::string::npos && !said->empty())
                << "a window of the widget program's in KWin's switcher, task bar or pager (switcher/task bar/pager): "
                << *said;
        }
        keyboard_->type(XK_Escape);
        ASSERT_TRUE(waitFor([&] { return !testing::findPanel(display_, DefaultRootWindow(display_)); }, 5s))
            << "Escape did not close the widget";
        ASSERT_TRUE(waitFor([&] { return activeWindow() == desk_->below(); }, 5s))
            << "the keyboard did not go back to the X client";
    }
}

// A session that asks Qt for Wayland (QT_QPA_PLATFORM=wayland, set for
// every program of a terminal) still gets the widget through Xwayland: its
// status button at the top right of the screen, not an ordinary window in
// the middle of it, and the widget centred at the top, opened by the
// double tap.
TEST_P(NotchInANestedDesktop, AskedForWaylandTheWidgetStillRunsThroughXwayland)
{
    if (auto missing = testing::notInstalledForTheWidget(GetParam()); !missing.empty())
        GTEST_SKIP() << missing;
    auto notch = startNotch({{"QT_QPA_PLATFORM", "wayland"}});
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    std::optional<QRect> button;
    bool found = waitFor([&] { return (button = statusButtonOn(display_)).has_value(); }, 15s);
    if (!found)
        picture("asked-for-wayland");
    ASSERT_TRUE(found) << "no status button among Xwayland's windows";
    EXPECT_GT(button->center().x(), kWidth - 100);
    EXPECT_LT(button->center().y(), 100);
    ASSERT_TRUE(deskHasTheKeyboard()) << "the X client did not take the keyboard";
    ASSERT_TRUE(openByDoubleTap(notch)) << "the widget did not open with the keyboard";
    auto panel = testing::findPanel(display_, DefaultRootWindow(display_));
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->x + panel->width / 2, kWidth / 2);
}

// Starting the widget leaves the keyboard with the window that has it: the
// window that reserves the status button's strip is shown only where the
// window manager says it keeps windows out of such strips (Weston's would
// give it the keyboard, and the typing went nowhere).
using NotchStartingBesideAnXWindow = NotchInANestedDesktop;

TEST_P(NotchStartingBesideAnXWindow, LeavesTheKeyboardWithIt)
{
    ASSERT_TRUE(deskHasTheKeyboard()) << "the X client did not take the keyboard";
    auto notch = startNotch();
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    ASSERT_TRUE(waitFor([&] { return statusButtonOn(display_).has_value(); }, 15s)) << "no status button";
    desk_->typedBelow();
    keyboard_->typeText("still");
    std::string typed;
    EXPECT_TRUE(waitFor([&] { return (typed += desk_->typedBelow()).find("still") != std::string::npos; }, 3s))
        << "the X client lost the keyboard; it got \"" << typed << "\"";
}

using mirel::testing::desktopName;

INSTANTIATE_TEST_SUITE_P(Compositors, NotchInANestedDesktop,
    ::testing::Values(NestedDesktop::Kind::GnomeShell, NestedDesktop::Kind::Kwin), desktopName);

INSTANTIATE_TEST_SUITE_P(Compositors, NotchStartingBesideAnXWindow,
    ::testing::Values(NestedDesktop::Kind::Kwin, NestedDesktop::Kind::GnomeShell, NestedDesktop::Kind::Weston),
    desktopName);

// Under the X11 window managers too, a maximised window's title bar lies
// clear of the status button.
using NotchBesideAMaximisedWindow = testing::NotchUnderAWindowManager;

TEST_P(NotchBesideAMaximisedWindow, ItsTitleBarLiesClearOfTheStatusButton)
{
    X11Desk desk(server_->display());
    ASSERT_TRUE(desk.ok());
    testing::NotchOnX11 notch(server_->display());
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    std::optional<QRect> button;
    ASSERT_TRUE(waitFor([&] { return (button = statusButtonOn(display_)).has_value(); }, 15s)) << "no status button";
    ASSERT_TRUE(waitFor([&] { return stripTakenIn(display_); }, 15s)) << "no window reserves the button's strip";
    auto frame = maximisedFrame(display_, desk.below(), kWidth, *button);
    ASSERT_TRUE(frame) << "the window did not maximise";
    EXPECT_FALSE(frame->intersects(*button)) << "the maximised window " << described(frame)
                                             << " lies under the status button " << described(button);
    EXPECT_EQ(statusButtonOn(display_), button);
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, NotchBesideAMaximisedWindow,
    ::testing::Values("openbox", "xfwm4", "openbox+xcompmgr", "xfwm4+xcompmgr"), testing::windowManagerName);

} // namespace
} // namespace mirel::notch

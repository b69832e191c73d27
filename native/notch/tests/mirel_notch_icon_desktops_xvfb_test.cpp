// Mirel's windows as the desktop names them. Every window of the widget
// program, the widget's and the About dialog's among them, carries Mirel's
// icon (`_NET_WM_ICON`, in the sizes a switcher and a top bar show) under
// the class "Mirel" (WM_CLASS), under openbox and in the Wayland sessions of
// KDE and GNOME; in GNOME's, with Mirel's launcher installed as start.sh
// installs it, GNOME Shell files the About dialog under Mirel's desktop
// entry and shows its icon, not a generic one.

#include <gtest/gtest.h>

#include <QLibraryInfo>
#include <QRect>

#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "native/notch/testing/NotchOnX11.h"
#include "native/notch/testing/WaylandSessionFixture.h"
#include "native/notch/testing/WindowManagerFixture.h"
#include "tests/support/child_harness.h"
#include "tests/support/nested_desktop.h"
#include "tests/support/nested_x_client.h"
#include "tests/support/shell_command.h"
#include "tests/support/x11_desk.h"
// Last: they bring Xlib's macros.
#include "native/notch/testing/PanelOnX11.h"
#include "native/notch/testing/PopUpMenuOnX11.h"

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;
using mirel::testing::NestedDesktop;
using mirel::testing::waitFor;
using mirel::testing::X11Desk;

// A window of the program's as the desktop reads it.
struct NamedWindow {
    std::string title;
    std::string className;
    std::vector<mirel::testing::CarriedIcon> icons;
};

// Every window of the widget program's on the screen of `display`, shown
// or not: the windows of its class ("mirel-notch.Mirel").
std::vector<NamedWindow> windowsOfTheProgram(Display* display)
{
    std::vector<NamedWindow> found;
    testing::findInTree(display, DefaultRootWindow(display), [&](::Window candidate) -> std::optional<bool> {
        auto named = mirel::testing::windowClass(display, candidate);
        if (named && named->starts_with("mirel-notch."))
            found.push_back({testing::titleOf(display, candidate).value_or(""), *named,
                mirel::testing::windowIcons(display, candidate)});
        return std::nullopt; // on through the whole tree
    });
    return found;
}

// The program's windows that are not named "Mirel" or carry no icon a
// switcher could show (one of 16 to 128 pixels with something in it), said
// for a failure's reader; empty when all are.
std::string windowsNotNamedMirel(const std::vector<NamedWindow>& windows)
{
    std::string said;
    for (const NamedWindow& window : windows) {
        bool shows = false;
        for (const auto& icon : window.icons)
            shows = shows || (icon.drawn && icon.width >= 16 && icon.width <= 128 && icon.width == icon.height);
        if (window.className != "mirel-notch.Mirel" || !shows)
            said += "\"" + window.title + "\" (" + window.className + ", " + std::to_string(window.icons.size())
                + " icons); ";
    }
    return said;
}

bool hasWindowTitled(const std::vector<NamedWindow>& windows, const std::string& title)
{
    return std::any_of(windows.begin(), windows.end(), [&](const NamedWindow& window) { return window.title == title; });
}

// Right-clicks the status button and chooses "About Mirel" (the first of
// its four rows), as a user does; true once the About dialog shows.
bool openAbout(Display* display, X11Desk& input)
{
    return waitFor(
        [&] {
            auto button = testing::statusButtonWindow(display);
            if (!button)
                return false;
            input.click(button->center().x(), button->center().y(), 3);
            return testing::chooseMenuItem(display, input, 0, 4)
                && waitFor([&] { return !testing::windowsTitled(display, "About Mirel", 100).empty(); }, 5s);
        },
        30s);
}

// ---------------------------------------------------------------------------
// X11, under openbox.

using IconUnderAWindowManager = testing::NotchUnderAWindowManager;

TEST_P(IconUnderAWindowManager, EveryWindowOfTheProgramCarriesMirelsIcon)
{
    X11Desk desk(server_->display());
    ASSERT_TRUE(desk.ok());
    ASSERT_TRUE(desk.giveBelowTheKeyboard(10s));
    testing::NotchOnX11 notch(server_->display());
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    ASSERT_TRUE(openAbout(display_, desk)) << "no About dialog";
    desk.activateBelow();
    ASSERT_TRUE(desk.openPanelByDoubleTap(30s)) << "the widget did not open";

    auto windows = windowsOfTheProgram(display_);
    EXPECT_TRUE(hasWindowTitled(windows, "About Mirel"));
    EXPECT_TRUE(testing::findPanel(display_, DefaultRootWindow(display_)).has_value()) << "no widget";
    EXPECT_TRUE(hasWindowTitled(windows, "Mirel")) << "no window of the widget's";
    EXPECT_EQ(windowsNotNamedMirel(windows), "");
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, IconUnderAWindowManager, ::testing::Values("openbox"),
    testing::windowManagerName);

// ---------------------------------------------------------------------------
// The Wayland sessions of KDE and GNOME.

class IconInAWaylandSession : public testing::FromTheSessionsXClient {
protected:
    // The application GNOME Shell files the About dialog under: its id and
    // its icon's name, as "id|icon"; none while no such window shows.
    std::optional<std::string> aboutsApplication()
    {
        auto answer = session_->evaluateInShell(
            "global.get_window_actors().map(a => a.meta_window).filter(w => w.get_title() === 'About Mirel')"
            ".map(w => (a => a.get_id() + '|' + (a.get_icon() ? a.get_icon().to_string() : ''))"
            "(imports.gi.Shell.WindowTracker.get_default().get_window_app(w))).join(';')");
        if (!answer || answer->size() < 4 || *answer == "'\"\"'")
            return std::nullopt;
        return answer->substr(2, answer->size() - 4); // in GVariant's quotes and JSON's
    }
};

TEST_P(IconInAWaylandSession, TheAboutDialogCarriesMirelsIconAndGnomeFilesItUnderMirelsEntry)
{
    // Mirel's launcher, installed in the session as start.sh installs it.
    ASSERT_TRUE(mirel::testing::runShell("XDG_DATA_HOME='" + session_->dataHome().string()
        + "' bash scripts/install-launcher.sh '" + (mirel::testing::buildDirectory() / "bundle").string() + "'",
        mirel::testing::sourceDirectory(), true))
        << "the launcher was not installed";
    auto notch = startNotch();
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    ASSERT_TRUE(openAbout(display_, *keyboard_)) << "no About dialog";

    auto windows = windowsOfTheProgram(display_);
    EXPECT_TRUE(hasWindowTitled(windows, "About Mirel"));
    EXPECT_EQ(windowsNotNamedMirel(windows), "");
    mirel::testing::keepPicture(*keyboard_, "notch-icon-desktops", GetParam(), "about");
    if (GetParam() != NestedDesktop::Kind::GnomeShell)
        return;
    std::optional<std::string> application;
    EXPECT_TRUE(waitFor([&] { return (application = aboutsApplication()) == "com.mirel.Mirel.desktop|com.mirel.Mirel"; }, 10s))
        << "GNOME Shell files the About dialog under " << application.value_or("(no answer)");
    // The dialog in front, as the top bar then shows it, for a reader.
    session_->evaluateInShell("global.get_window_actors().map(a => a.meta_window)"
                              ".filter(w => w.get_title() === 'About Mirel').forEach(w => w.activate(global.get_current_time()))");
    std::this_thread::sleep_for(500ms);
    mirel::testing::keepPicture(*keyboard_, "notch-icon-desktops", GetParam(), "about-in-front");
}

INSTANTIATE_TEST_SUITE_P(Compositors, IconInAWaylandSession,
    ::testing::Values(NestedDesktop::Kind::Kwin, NestedDesktop::Kind::GnomeShell), mirel::testing::desktopName);

} // namespace
} // namespace mirel::notch

// mirel-notch under the window managers people run (each one that is
// installed): the widget opens centred at the top of the screen without
// decorations, takes the typing, gives the keyboard back to the window
// that had it when Escape closes it, and neither it nor the menu's status
// button is listed among the desktop's windows.

#include <gtest/gtest.h>

#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "common/process/process.h"
#include "native/notch/testing/NotchOnX11.h"
#include "tests/support/x11_desk.h"
#include "tests/support/xvfb.h"

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;
using mirel::testing::ChildHarness;
using mirel::testing::waitFor;
using mirel::testing::X11Desk;

constexpr int kWidth = 1280;
constexpr int kHeight = 800;

// What `wmctrl -l` lists: one line per window the manager offers the user.
std::vector<std::string> listedWindows(const std::string& display)
{
    auto program = mirel::findExecutable("wmctrl");
    if (!program)
        return {"wmctrl is not installed"};
    ChildHarness wmctrl({.executable = *program, .arguments = {"-l"}, .environment = {{"DISPLAY", display}}});
    std::vector<std::string> lines;
    while (auto line = wmctrl.readLine(5s))
        lines.push_back(*line);
    return lines;
}

// The place on the screen of the widget's window: the top-level window of
// this name whose client area is as wide as the panel.
struct Placed {
    int x = 0;
    int y = 0;
    int width = 0;
};

std::optional<Placed> findPanel(Display* display, ::Window window, int depth = 0)
{
    char* name = nullptr;
    XWindowAttributes attributes{};
    if (XFetchName(display, window, &name) && name) {
        std::string title = name;
        XFree(name);
        if (title == "Mirel" && XGetWindowAttributes(display, window, &attributes) && attributes.width > 400
            && attributes.map_state == IsViewable) {
            int x = 0, y = 0;
            ::Window child = 0;
            XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
            return Placed{x, y, attributes.width};
        }
    }
    if (depth > 3)
        return std::nullopt;
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return std::nullopt;
    std::optional<Placed> found;
    for (unsigned i = 0; i < count && !found; ++i)
        found = findPanel(display, children[i], depth + 1);
    if (children)
        XFree(children);
    return found;
}

class NotchUnderAWindowManager : public ::testing::TestWithParam<const char*> {};

TEST_P(NotchUnderAWindowManager, OpensCentredTakesTheTypingAndStaysOutOfTheWindowList)
{
    auto manager = mirel::findExecutable(GetParam());
    if (!manager)
        GTEST_SKIP() << GetParam() << " is not installed";
    auto server = mirel::testing::XvfbServer::start({{kWidth, kHeight}});
    if (!server)
        GTEST_SKIP() << "Xvfb is not available";
    ChildHarness windowManager({.executable = *manager, .environment = {{"DISPLAY", server->display()}}});
    ASSERT_TRUE(windowManager.started());
    Display* display = XOpenDisplay(server->display().c_str());
    ASSERT_TRUE(display);
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    auto managerRuns = [&] {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                         &format, &count, &after, &data)
                == Success
            && count == 1;
        if (data)
            XFree(data);
        return found;
    };
    ASSERT_TRUE(waitFor(managerRuns, 15s)) << GetParam() << " did not start";

    // A window of another program has the keyboard.
    X11Desk desk(server->display());
    ASSERT_TRUE(desk.ok());
    ASSERT_TRUE(waitFor(
        [&] {
            desk.activateBelow();
            return desk.focusIsBelow();
        },
        5s))
        << "the other window did not get the keyboard";

    testing::NotchOnX11 notch(server->display());
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();

    desk.doubleTapRightSuper();
    std::optional<Placed> panel;
    ASSERT_TRUE(waitFor([&] { return (panel = findPanel(display, DefaultRootWindow(display))).has_value(); }, 5s))
        << "the widget did not open";
    // Centred at the top; a title bar or border would push it down or aside.
    EXPECT_EQ(panel->y, 0);
    EXPECT_EQ(panel->x + panel->width / 2, kWidth / 2);
    EXPECT_EQ(panel->width, 980);

    ASSERT_TRUE(waitFor([&] { return desk.panelHasFocus(); }, 5s)) << "the widget did not take the keyboard";
    desk.typeText("hello");
    desk.type(XK_Return);
    auto prompt = notch.next("prompt");
    ASSERT_TRUE(prompt);
    EXPECT_EQ((*prompt)["text"], "hello");

    for (const auto& line : listedWindows(server->display()))
        EXPECT_EQ(line.find("Mirel"), std::string::npos) << "listed: " << line;

    desk.type(XK_Escape);
    EXPECT_TRUE(waitFor([&] { return desk.focusIsBelow(); }, 5s)) << "Escape did not give the keyboard back";
    XCloseDisplay(display);
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, NotchUnderAWindowManager, ::testing::Values("openbox", "xfwm4", "metacity"),
    [](const ::testing::TestParamInfo<const char*>& manager) { return std::string(manager.param); });

} // namespace
} // namespace mirel::notch

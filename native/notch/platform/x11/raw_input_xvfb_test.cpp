// The widget's one raw input watch on a real X server: the double tap and
// the computer-use monitor both hear the desktop through it, on the single
// connection it opens, and keep hearing it while another client grabs the
// keyboard and the pointer (an open menu popup does).

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "native/notch/platform/x11/computer/X11InputMonitor.h"
#include "native/notch/platform/x11/X11GestureInput.h"
#include "native/notch/platform/x11/X11RawInputWatch.h"
#include "native/notch/testing/QtEventsUntil.h"
#include "tests/support/x11_desk.h"
#include "tests/support/xvfb.h"

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;
using testing::runUntil;
using mirel::testing::X11Desk;

// The sockets this process holds: its connections to the X server.
int openSockets()
{
    int sockets = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && target.string().starts_with("socket:"))
            ++sockets;
    }
    return sockets;
}

TEST(RawInputWatch, TheDoubleTapAndTheComputerUseMonitorHearOneConnectionThroughAGrab)
{
    auto server = mirel::testing::XvfbServer::start({{1280, 800}});
    if (!server)
        GTEST_SKIP() << "Xvfb is not available";
    qputenv("DISPLAY", QByteArray::fromStdString(server->display()));
    int argc = 1;
    char name[] = "raw_input_xvfb_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    X11Desk desk(server->display());
    ASSERT_TRUE(desk.ok());
    // Another client holds the keyboard and the pointer, as a menu popup does.
    Display* popup = XOpenDisplay(server->display().c_str());
    ASSERT_NE(popup, nullptr);
    ::Window root = DefaultRootWindow(popup);
    ASSERT_EQ(XGrabKeyboard(popup, root, False, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess);
    ASSERT_EQ(XGrabPointer(popup, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime),
        GrabSuccess);
    XSync(popup, False);

    const int before = openSockets();
    auto watch = X11RawInputWatch::start();
    ASSERT_TRUE(watch);
    ASSERT_TRUE(watch->hearsThroughGrabs());
    EXPECT_EQ(openSockets(), before + 1);

    // The computer-use monitor, with the test's window below as this
    // program's own.
    auto monitor = X11InputMonitor::start(*watch, {}, [&desk](unsigned long window) { return window == desk.below(); });
    ASSERT_TRUE(monitor);
    std::vector<UserInput> userInput;
    auto watching = monitor->watch([&userInput](const UserInput& input) { userInput.push_back(input); });

    // The double tap, fed as the program feeds it.
    ModifierTracker modifiers;
    CommandGesture gesture;
    int doubleTaps = 0;
    int buttons = 0;
    int moves = 0;
    auto listening = watch->listen([&](const X11RawEvent& event) {
        if (event.kind == X11RawEvent::Kind::PointerMoved) {
            ++moves;
            return;
        }
        auto input = gestureInput(event);
        ASSERT_TRUE(input);
        buttons += input->kind == RawInput::Kind::ButtonDown;
        if (auto change = modifiers.feed(*input, std::chrono::steady_clock::now()))
            doubleTaps += gestureFlags(gesture, *change);
    });
    EXPECT_EQ(openSockets(), before + 1) << "a listener opened a connection of its own";
    // The program reads an empty token as a desktop it cannot hear, and then
    // asks the server where the pointer is on every frame.
    EXPECT_TRUE(listening) << "the token of a listener that hears reads as none";

    desk.doubleTapRightSuper();
    EXPECT_TRUE(runUntil([&] { return doubleTaps == 1; })) << "the double tap was not heard";

    desk.click(640, 400);
    ASSERT_TRUE(runUntil([&] { return !userInput.empty(); })) << "the click was not heard";
    // The right Super key alone changed nothing on the desktop.
    ASSERT_EQ(userInput.size(), 1u);
    EXPECT_EQ(userInput[0].kind, UserInput::Kind::MouseDown);
    EXPECT_FALSE(userInput[0].synthetic);
    EXPECT_TRUE(userInput[0].toThisProgram) << "the pointer was over the window below";
    EXPECT_TRUE(runUntil([&] { return buttons == 1 && moves > 0; })) << "the gesture missed the click or the motion";

    desk.type(XK_Escape);
    desk.wheelDown(640, 400, 1);
    ASSERT_TRUE(runUntil([&] { return userInput.size() == 3; }));
    EXPECT_EQ(userInput[1].kind, UserInput::Kind::KeyDown);
    EXPECT_TRUE(userInput[1].escape);
    EXPECT_FALSE(userInput[1].toThisProgram) << "no window of ours held the keyboard";
    EXPECT_EQ(userInput[2].kind, UserInput::Kind::Scroll);
    EXPECT_TRUE(runUntil([&] { return buttons == 2; }));
    EXPECT_EQ(doubleTaps, 1);

    XCloseDisplay(popup);
}

// A client holds the keyboard frozen (a synchronous grab, as the double
// tap's hold does): the X server keeps the keys from every window, and the
// watch still hears each key at once, and only once, also after the server
// lets the kept keys go.
TEST(RawInputWatch, HearsEachKeyOnceWhileTheKeyboardIsFrozen)
{
    auto server = mirel::testing::XvfbServer::start({{1280, 800}});
    if (!server)
        GTEST_SKIP() << "Xvfb is not available";
    qputenv("DISPLAY", QByteArray::fromStdString(server->display()));
    int argc = 1;
    char name[] = "raw_input_xvfb_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    X11Desk desk(server->display());
    ASSERT_TRUE(desk.ok());
    auto watch = X11RawInputWatch::start();
    ASSERT_TRUE(watch);
    std::vector<std::pair<X11RawEvent::Kind, int>> heard;
    auto listening = watch->listen([&heard](const X11RawEvent& event) {
        if (event.kind != X11RawEvent::Kind::PointerMoved)
            heard.emplace_back(event.kind, event.detail);
    });

    Display* holder = XOpenDisplay(server->display().c_str());
    ASSERT_NE(holder, nullptr);
    ASSERT_EQ(XGrabKeyboard(holder, DefaultRootWindow(holder), False, GrabModeAsync, GrabModeSync, CurrentTime),
        GrabSuccess);
    XSync(holder, False);
    const int e = int(desk.code(XK_e));
    const int escape = int(desk.code(XK_Escape));
    using Kind = X11RawEvent::Kind;
    desk.type(XK_e);
    EXPECT_TRUE(runUntil([&] { return heard.size() >= 2; })) << "nothing heard while the keyboard is frozen";

    XUngrabKeyboard(holder, CurrentTime);
    XSync(holder, False);
    desk.type(XK_Escape);
    EXPECT_TRUE(runUntil([&] { return heard.size() >= 4; }));
    // Nothing more comes of the keys once they are let go.
    desk.type(XK_Escape);
    EXPECT_TRUE(runUntil([&] { return heard.size() >= 6; }));
    const std::vector<std::pair<Kind, int>> expected = {{Kind::KeyDown, e}, {Kind::KeyUp, e}, {Kind::KeyDown, escape},
        {Kind::KeyUp, escape}, {Kind::KeyDown, escape}, {Kind::KeyUp, escape}};
    EXPECT_EQ(heard, expected);
    XCloseDisplay(holder);
}

} // namespace
} // namespace mirel::notch

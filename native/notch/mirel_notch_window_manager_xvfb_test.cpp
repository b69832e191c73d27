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

// A private X server with one window manager running and a window of
// another program holding the keyboard; skipped where either is missing.
class NotchUnderAWindowManager : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        auto manager = mirel::findExecutable(GetParam());
        if (!manager)
            GTEST_SKIP() << GetParam() << " is not installed";
        server_ = mirel::testing::XvfbServer::start({{kWidth, kHeight}});
        if (!server_)
            GTEST_SKIP() << "Xvfb is not available";
        windowManager_.emplace(ChildHarness::Options{.executable = *manager, .environment = {{"DISPLAY", server_->display()}}});
        ASSERT_TRUE(windowManager_->started());
        display_ = XOpenDisplay(server_->display().c_str());
        ASSERT_TRUE(display_);
        Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
        auto managerRuns = [&] {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            bool found = XGetWindowProperty(display_, DefaultRootWindow(display_), check, 0, 1, False, XA_WINDOW,
                             &type, &format, &count, &after, &data)
                    == Success
                && count == 1;
            if (data)
                XFree(data);
            return found;
        };
        ASSERT_TRUE(waitFor(managerRuns, 15s)) << GetParam() << " did not start";

        desk_.emplace(server_->display());
        ASSERT_TRUE(desk_->ok());
        ASSERT_TRUE(waitFor(
            [&] {
                desk_->activateBelow();
                return desk_->focusIsBelow();
            },
            5s))
            << "the other window did not get the keyboard";

        notch_.emplace(server_->display());
        ASSERT_TRUE(notch_->readyWithOneAgent()) << notch_->child().startError();
    }
    void TearDown() override
    {
        if (display_)
            XCloseDisplay(display_);
    }

    // Types `text` and Return into whatever has the keyboard; the prompt
    // the widget sent, if it got the text.
    std::optional<nlohmann::json> typePrompt(const std::string& text)
    {
        desk_->typeText(text);
        desk_->type(XK_Return);
        return notch_->next("prompt");
    }

    std::unique_ptr<mirel::testing::XvfbServer> server_;
    std::optional<ChildHarness> windowManager_;
    Display* display_ = nullptr;
    std::optional<X11Desk> desk_;
    std::optional<testing::NotchOnX11> notch_;
};

TEST_P(NotchUnderAWindowManager, OpensCentredTakesTheTypingAndStaysOutOfTheWindowList)
{
    Display* display = display_;
    X11Desk& desk = *desk_;
    testing::NotchOnX11& notch = *notch_;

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

    for (const auto& line : listedWindows(server_->display()))
        EXPECT_EQ(line.find("Mirel"), std::string::npos) << "listed: " << line;

    desk.type(XK_Escape);
    EXPECT_TRUE(waitFor([&] { return desk.focusIsBelow(); }, 5s)) << "Escape did not give the keyboard back";
}

// The widget is out of the window manager's hands, so no click gives it the
// keyboard: it takes the keyboard itself when its field is clicked, and
// keeps it through a reply.
TEST_P(NotchUnderAWindowManager, KeepsTheKeyboardAfterAReplyAndTakesItBackOnAClick)
{
    X11Desk& desk = *desk_;
    desk.doubleTapRightSuper();
    ASSERT_TRUE(waitFor([&] { return desk.panelHasFocus(); }, 5s)) << "the widget did not take the keyboard";
    auto prompt = typePrompt("hello");
    ASSERT_TRUE(prompt);
    ASSERT_TRUE(notch_->child().writeJson({{"type", "reply"}, {"id", (*prompt)["id"]}, {"tabId", (*prompt)["tabId"]},
        {"text", "worldx help with andw model local hello"}, {"failed", false}, {"media", nlohmann::json::array()}}));
    std::this_thread::sleep_for(300ms);

    auto next = typePrompt("more");
    ASSERT_TRUE(next) << "typing after the reply did not reach the field";
    EXPECT_EQ((*next)["text"], "more");
    ASSERT_TRUE(notch_->child().writeJson({{"type", "reply"}, {"id", (*next)["id"]}, {"tabId", (*next)["tabId"]},
        {"text", "ok"}, {"failed", false}, {"media", nlohmann::json::array()}}));

    // The other window, clicked, has the keyboard; a click on the prompt
    // field brings it back to the widget.
    desk.click(100, kHeight - 100);
    ASSERT_TRUE(waitFor([&] { return desk.focusIsBelow(); }, 5s)) << "the click did not activate the other window";
    desk.click(kWidth / 2 - 40, 55);
    ASSERT_TRUE(waitFor([&] { return desk.panelHasFocus(); }, 5s)) << "the click on the field left the keyboard elsewhere";
    auto clicked = typePrompt("ABC");
    ASSERT_TRUE(clicked) << "the typing went elsewhere";
    EXPECT_EQ((*clicked)["text"], "ABC");

    desk.type(XK_Escape);
    EXPECT_TRUE(waitFor([&] { return desk.focusIsBelow(); }, 5s)) << "Escape did not give the keyboard back";
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, NotchUnderAWindowManager, ::testing::Values("openbox", "xfwm4", "metacity"),
    [](const ::testing::TestParamInfo<const char*>& manager) { return std::string(manager.param); });

} // namespace
} // namespace mirel::notch

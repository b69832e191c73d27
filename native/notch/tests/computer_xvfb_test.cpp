// Computer use on a real X server: a prompt typed in the widget waits, the
// desktop side starts a task for it and sends a batch, and the recorder
// window below receives the click at the mapped point and the typed text,
// characters outside the keymap included, more of them than it has spare
// key codes. Then a second pointer (its own
// master device, as a second user would be) clicks, and the widget ends
// the task with "computer-cancel": the driver's own input, which came from
// the core XTEST devices, never did.

#include <gtest/gtest.h>

#include <thread>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "tests/support/child_harness.h"
#include "tests/support/resource_dir.h"
#include "tests/support/wait_for.h"
#include "tests/support/xvfb.h"

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;
using mirel::testing::ChildHarness;
using nlohmann::json;

constexpr unsigned kRightSuper = 134;

std::filesystem::path notchProgram()
{
    return mirel::testing::buildInstallation() / mirel::testing::kNotchProgram;
}

// The keyboard and mouse of the test, through XTest.
class Hands {
public:
    explicit Hands(const std::string& name)
        : display_(XOpenDisplay(name.c_str()))
    {
    }
    ~Hands()
    {
        if (display_)
            XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }
    void key(unsigned code, bool down)
    {
        XTestFakeKeyEvent(display_, code, down ? True : False, 0);
        XSync(display_, False);
    }
    void tap(unsigned code)
    {
        key(code, true);
        std::this_thread::sleep_for(30ms);
        key(code, false);
    }
    void tapSymbol(KeySym symbol) { tap(XKeysymToKeycode(display_, symbol)); }
    void typeText(const std::string& text)
    {
        for (char c : text) {
            tapSymbol(c == ' ' ? XK_space : XStringToKeysym(std::string(1, c).c_str()));
            std::this_thread::sleep_for(2ms);
        }
    }
    bool someWindowHasFocus()
    {
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        return focus != None && focus != PointerRoot && focus != DefaultRootWindow(display_);
    }
    // Makes this connection's XTest input come from a master device of its
    // own: another user's pointer, not the one the widget posts through.
    bool becomeSecondUser()
    {
        XIAddMasterInfo add{};
        add.type = XIAddMaster;
        add.name = const_cast<char*>("second user");
        add.send_core = True;
        add.enable = True;
        if (XIChangeHierarchy(display_, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&add), 1) != Success)
            return false;
        XSync(display_, False);
        int count = 0;
        XIDeviceInfo* devices = XIQueryDevice(display_, XIAllMasterDevices, &count);
        int pointer = -1;
        for (int i = 0; i < count; ++i) {
            if (devices[i].use == XIMasterPointer && std::string(devices[i].name) == "second user pointer")
                pointer = devices[i].deviceid;
        }
        XIFreeDeviceInfo(devices);
        if (pointer < 0 || XISetClientPointer(display_, None, pointer) != Success)
            return false;
        XSync(display_, False);
        return true;
    }
    void click(int x, int y)
    {
        XTestFakeMotionEvent(display_, -1, x, y, 0);
        XTestFakeButtonEvent(display_, 1, True, 0);
        XTestFakeButtonEvent(display_, 1, False, 0);
        XSync(display_, False);
    }

private:
    Display* display_;
};

// The next message of `type` from `child`, skipping others.
std::optional<json> next(ChildHarness& child, const std::string& key, const std::string& value,
    std::chrono::milliseconds limit = 60s)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms)
            return std::nullopt;
        auto line = child.readJson(left);
        if (!line)
            return std::nullopt;
        if ((*line)[key] == value)
            return line;
    }
}

TEST(ComputerUseOnX11, ABatchClicksAndTypesIntoTheWindowBelowAndASecondUserStopsIt)
{
    auto server = mirel::testing::XvfbServer::start({{1280, 800}});
    if (!server)
        GTEST_SKIP() << "Xvfb is not available";
    Hands hands(server->display());
    ASSERT_TRUE(hands.ok());
    ChildHarness recorder({.executable = mirel::testing::buildDirectory() / "fakes/fake-recorder",
        .environment = {{"DISPLAY", server->display()}}});
    ASSERT_TRUE(recorder.started()) << recorder.startError();
    ASSERT_TRUE(next(recorder, "event", "ready"));

    ChildHarness notch({.executable = notchProgram(),
        .environment = {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", server->display()}}});
    ASSERT_TRUE(notch.started()) << notch.startError();
    ASSERT_TRUE(next(notch, "type", "screen-permission-status"));
    ASSERT_TRUE(notch.writeJson({{"type", "config"}, {"agents", json::array({{{"id", "agent-1"}, {"name", "Mirel"}}})},
        {"menuModels", json::array({{{"id", "m"}, {"name", "Model"}, {"capabilities", {"chat"}}, {"size", "1 GB"}}})}}));
    // Taken in once the widget answers the request for its voice state
    // that follows it.
    ASSERT_TRUE(notch.writeJson({{"type", "voice"}, {"action", "status"}}));
    ASSERT_TRUE(next(notch, "type", "voice-state")) << "the widget never took the configuration in";

    // A prompt typed in the widget leaves its tab waiting.
    hands.tap(kRightSuper);
    std::this_thread::sleep_for(120ms);
    hands.tap(kRightSuper);
    ASSERT_TRUE(mirel::testing::waitFor([&] { return hands.someWindowHasFocus(); }, 60s))
        << "the panel did not take the keyboard";
    hands.typeText("fill the form");
    hands.tapSymbol(XK_Return);
    auto prompt = next(notch, "type", "prompt");
    ASSERT_TRUE(prompt);
    std::string requestId = (*prompt)["id"];

    ASSERT_TRUE(notch.writeJson({{"type", "computer-native"}, {"id", "S1"}, {"requestId", requestId}, {"phase", "start"}}));
    auto started = next(notch, "type", "computer-native-result");
    ASSERT_TRUE(started);
    EXPECT_EQ(*started, json({{"type", "computer-native-result"}, {"id", "S1"}}));

    // A screenshot of half the size: (150, 250) is (300, 500) on the screen.
    // The Greek letters are more than the keymap has spare codes for.
    const std::string greek = "αβγδεζηθικλμνξοπρστυφχψω";
    ASSERT_TRUE(notch.writeJson({{"type", "computer-native"}, {"id", "A1"}, {"requestId", requestId},
        {"phase", "actions"}, {"width", 640}, {"height", 400}, {"confirmation", false},
        {"actions", {{{"type", "click"}, {"x", 150}, {"y", 250}}, {{"type", "type"}, {"text", "héllo €"}},
                        {{"type", "type"}, {"text", greek}}}}}));
    auto done = next(notch, "type", "computer-native-result");
    ASSERT_TRUE(done);
    EXPECT_EQ(*done, json({{"type", "computer-native-result"}, {"id", "A1"}}));

    auto click = next(recorder, "event", "button");
    ASSERT_TRUE(click);
    EXPECT_EQ(*click, json({{"event", "button"}, {"button", 1}, {"x", 300}, {"y", 500}}));
    std::string typed;
    const std::string expected = "héllo €" + greek;
    while (typed.size() < expected.size()) {
        auto text = next(recorder, "event", "text");
        ASSERT_TRUE(text) << "typed so far: " << typed;
        typed += (*text)["text"].get<std::string>();
    }
    EXPECT_EQ(typed, expected);

    // The widget's own input did not end the task; a second user's click does.
    ASSERT_TRUE(hands.becomeSecondUser());
    // Modifier keys alone change nothing on the desktop: no interference.
    hands.tapSymbol(XK_Shift_L);
    hands.tap(kRightSuper);
    EXPECT_FALSE(next(notch, "type", "computer-cancel", 700ms)) << "a modifier key ended the task";
    hands.click(900, 600);
    auto cancel = next(notch, "type", "computer-cancel");
    ASSERT_TRUE(cancel);
    EXPECT_EQ(*cancel, json({{"type", "computer-cancel"}, {"requestId", requestId}}));
    ASSERT_TRUE(notch.writeJson({{"type", "computer-native"}, {"id", "C1"}, {"requestId", requestId}, {"phase", "capture"}}));
    auto stopped = next(notch, "type", "computer-native-result");
    ASSERT_TRUE(stopped);
    EXPECT_EQ((*stopped)["error"], "Computer use stopped or display/permission changed.");
}

} // namespace
} // namespace mirel::notch

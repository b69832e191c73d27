// Where the typing goes around the widget's own gestures, under the X11
// window managers and with none at all, as a user meets it:
// - the double tap counts by the keys' own times: a widget left waiting
//   between a press and its release (a busy machine; here, stopped) opens
//   all the same;
// - the letters typed at once after the double tap reach the field, whole,
//   and none of them the window the user was in;
// - after one tap, keys typed with the right Super key held reach the
//   window the user was in as typed, as the X server's own events (xterm
//   takes no other), in order, and the window manager's own shortcut on
//   Super and a letter fires;
// - after a press on the widget's own parts (the agent's icon in the
//   prompt row) and after a drag by the row, the typing goes to the field;
// - a reply's line selects by a drag from the card's margin beside it as
//   from its text, and while it is selected the field's cue shows the
//   typing as the field's, where it goes;
// - after a click on another window took the typing there, the first
//   double tap takes it back.
// The keys are paced by the X server itself, so that the taps are as long
// and as far apart as a user's whatever the test's own process gets of a
// busy machine.

#include <gtest/gtest.h>

#include <QPoint>
#include <QRect>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "native/notch/testing/CardOnScreen.h"
#include "native/notch/testing/FieldCue.h"
#include "native/notch/testing/NotchOnX11.h"
#include "native/notch/testing/WindowManagerFixture.h"
#include "tests/support/child_harness.h"
#include "tests/support/x11_desk.h"
// Last: it brings Xlib's macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "native/notch/testing/PanelOnX11.h"
#include "native/notch/testing/ReplyCopying.h"

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;
using mirel::testing::waitFor;
using mirel::testing::X11Desk;
using PacedKey = X11Desk::PacedKey;

constexpr int kWidth = testing::NotchUnderAWindowManager::kWidth;
constexpr int kHeight = testing::NotchUnderAWindowManager::kHeight;

// A window manager's own shortcut, bound as a manager binds one: a passive
// grab of the Super key with a letter on the root window, on a connection
// of its own. Nothing binds Super+y under the desktops tested here.
class DesktopShortcut {
public:
    explicit DesktopShortcut(const std::string& display)
        : display_(XOpenDisplay(display.c_str()))
    {
        if (!display_)
            return;
        code_ = XKeysymToKeycode(display_, XK_y);
        refused() = false;
        auto previous = XSetErrorHandler([](Display*, XErrorEvent* error) {
            refused() = refused() || error->error_code == BadAccess;
            return 0;
        });
        XGrabKey(display_, int(code_), Mod4Mask, DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync);
        XSync(display_, False);
        XSetErrorHandler(previous);
    }
    ~DesktopShortcut()
    {
        if (display_)
            XCloseDisplay(display_);
    }
    DesktopShortcut(const DesktopShortcut&) = delete;
    DesktopShortcut& operator=(const DesktopShortcut&) = delete;

    bool bound() const { return display_ && !refused(); }
    unsigned code() const { return code_; }
    // How often it fired since the last call.
    int fired()
    {
        XSync(display_, False);
        int times = 0;
        XEvent event;
        while (XCheckTypedEvent(display_, KeyPress, &event))
            times += event.xkey.keycode == code_ ? 1 : 0;
        return times;
    }

private:
    static bool& refused()
    {
        static bool refused = false;
        return refused;
    }
    Display* display_;
    unsigned code_ = 0;
};

// xterm, writing into a file what is typed in it, as it takes it: a key
// another client sent does not count (xterm's default).
class XtermTyping {
public:
    XtermTyping(const std::string& display, const std::filesystem::path& file)
        : file_(file)
    {
        if (auto xterm = mirel::findExecutable("xterm")) {
            xterm_.emplace(mirel::testing::ChildHarness::Options{.executable = *xterm,
                .arguments = {"-geometry", "80x20+100+300", "-e", "sh", "-c",
                    "stty raw -echo; exec cat > '" + file.string() + "'"},
                .environment = {{"DISPLAY", display}}});
        }
    }
    bool installed() const { return xterm_.has_value(); }
    // Its window, once it shows.
    ::Window window(Display* display) { return windowOfClass(display, DefaultRootWindow(display)); }
    std::string typed() const
    {
        std::ifstream in(file_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    static ::Window windowOfClass(Display* display, ::Window parent)
    {
        ::Window root = 0, up = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, parent, &root, &up, &children, &count))
            return 0;
        ::Window found = 0;
        for (unsigned i = 0; i < count && !found; ++i) {
            XClassHint hint{};
            if (XGetClassHint(display, children[i], &hint)) {
                found = hint.res_class && std::string(hint.res_class) == "XTerm" ? children[i] : 0;
                XFree(hint.res_name);
                XFree(hint.res_class);
            }
            if (!found)
                found = windowOfClass(display, children[i]);
        }
        if (children)
            XFree(children);
        return found;
    }

    std::filesystem::path file_;
    std::optional<mirel::testing::ChildHarness> xterm_;
};

class TheTypingAroundTheWidget : public testing::NotchUnderAWindowManager {
protected:
    void SetUp() override
    {
        NotchUnderAWindowManager::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        desk_.emplace(server_->display());
        ASSERT_TRUE(desk_->ok());
        ASSERT_TRUE(giveBelowTheKeyboard()) << "the other window did not get the keyboard";
        notch_.emplace(server_->display());
        ASSERT_TRUE(notch_->readyWithOneAgent()) << notch_->child().startError();
    }

    // The test's window takes the keyboard: from the window manager, or
    // with none, as a program takes it by itself.
    bool giveBelowTheKeyboard()
    {
        if (aWindowManagerRuns())
            return desk_->giveBelowTheKeyboard(30s);
        XSetInputFocus(display_, desk_->below(), RevertToPointerRoot, CurrentTime);
        XSync(display_, False);
        return desk_->focusIsBelow();
    }
    // The keys that type `text` (lower-case letters and digits), one
    // `apart` after the other, and Return.
    std::vector<PacedKey> typing(const std::string& text, std::chrono::milliseconds apart = 15ms)
    {
        std::vector<PacedKey> keys;
        for (char c : text) {
            const unsigned code = desk_->code(KeySym(static_cast<unsigned char>(c)));
            keys.push_back({code, true, apart});
            keys.push_back({code, false, 5ms});
        }
        const unsigned enter = desk_->code(XK_Return);
        keys.push_back({enter, true, apart});
        keys.push_back({enter, false, 5ms});
        return keys;
    }
    // What the field sent when `text` and Return were typed, as the prompt
    // reads; empty when nothing was sent.
    std::string sent()
    {
        auto prompt = notch_->next("prompt");
        if (!prompt)
            return {};
        notch_->answer(*prompt, "ok");
        return (*prompt)["text"].get<std::string>();
    }
    bool panelShown() { return testing::findPanel(display_, DefaultRootWindow(display_)).has_value(); }
    // Escape closes the widget, and the window the user was in has the
    // keyboard again.
    bool closesBackToBelow()
    {
        desk_->type(XK_Escape);
        if (!waitFor([&] { return !panelShown(); }, 10s))
            return false;
        return waitFor([&] { return desk_->focusIsBelow() || giveBelowTheKeyboard(); }, 10s);
    }
    void picture(const std::string& name)
    {
        auto folder = mirel::testing::buildDirectory() / "notch-typing";
        std::filesystem::create_directories(folder);
        desk_->saveScreenshot(folder / (testing::windowManagerName({GetParam(), 0}) + "-" + name + ".png"));
    }

    std::optional<X11Desk> desk_;
    std::optional<testing::NotchOnX11> notch_;
};

// The widget reads the first press, then is stopped (as a busy machine
// leaves a program waiting) while the user ends the tap and taps again,
// and goes on well after: it opens, as the user's own taps were quick.
TEST_P(TheTypingAroundTheWidget, TheDoubleTapOpensWhenTheWidgetReadsItLate)
{
    const pid_t widget = notch_->child().pid();
    ASSERT_GT(widget, 0);
    bool opened = false;
    for (int attempt = 1; attempt <= 3 && !opened; ++attempt) {
        SCOPED_TRACE(::testing::Message() << "attempt " << attempt);
        desk_->pacedKeys({{mirel::testing::kRightSuperKeyCode, true}});
        desk_->settle();
        std::this_thread::sleep_for(40ms); // the widget reads the press
        ASSERT_EQ(::kill(widget, SIGSTOP), 0);
        desk_->pacedKeys({{mirel::testing::kRightSuperKeyCode, false, 30ms},
            {mirel::testing::kRightSuperKeyCode, true, 120ms}, {mirel::testing::kRightSuperKeyCode, false, 60ms}});
        desk_->settle();
        std::this_thread::sleep_for(600ms); // longer than any tap, while it is stopped
        ASSERT_EQ(::kill(widget, SIGCONT), 0);
        opened = waitFor([&] { return desk_->panelHasFocus(); }, 5s);
    }
    if (!opened)
        picture("late-double-tap");
    ASSERT_TRUE(opened) << "the double tap read late did not open the widget";
    desk_->typeText("late");
    desk_->type(XK_Return);
    EXPECT_EQ(sent(), "late");
}

// Letters typed right after the second tap ends, before the widget can have
// shown: the field reads the whole word, and the window the user was in
// gets none of it.
TEST_P(TheTypingAroundTheWidget, TheLettersTypedAtOnceAfterTheDoubleTapReachTheField)
{
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        const std::string word = "quick" + std::to_string(round);
        // A second tap of 150 ms, as a user's, then the word at once.
        auto keys = X11Desk::pacedDoubleTap();
        keys.back().delay = 150ms;
        for (const PacedKey& key : typing(word))
            keys.push_back(key);
        desk_->typedBelow();
        desk_->pacedKeys(keys);
        desk_->settle();
        const std::string field = sent();
        const std::string below = desk_->typedBelow();
        if (field != word)
            picture("typed-at-once");
        EXPECT_EQ(field, word) << "the window the user was in read \"" << below << "\"";
        EXPECT_EQ(below, "") << "letters typed after the double tap went to the window the user was in";
        ASSERT_TRUE(!panelShown() || closesBackToBelow()) << "Escape did not give the keyboard back";
        ASSERT_TRUE(giveBelowTheKeyboard());
    }
}

// One tap of the right Super key, then right away the right Super key held
// with the desktop's shortcut (Super+y) and with letters, and letters after
// it: no double tap, so the window the user was in gets every letter as
// typed, in order, as the X server's own key events (those typed with Super
// held with its modifier), and the shortcut fires as it does without the
// tap. In a plain window and in xterm.
TEST_P(TheTypingAroundTheWidget, KeysWithTheSuperKeyAfterATapReachTheWindowAsTyped)
{
    DesktopShortcut shortcut(server_->display());
    ASSERT_TRUE(shortcut.bound()) << "another client binds Super+y";
    auto keys = [&] {
        const unsigned super = mirel::testing::kRightSuperKeyCode;
        std::vector<PacedKey> played = {{super, true}, {super, false, 60ms}, {super, true, 120ms},
            {shortcut.code(), true, 40ms}, {shortcut.code(), false, 20ms}};
        // Letters no desktop here binds with Super (openbox has W-e).
        for (char c : std::string("fgh")) {
            played.push_back({desk_->code(KeySym(c)), true, 25ms});
            played.push_back({desk_->code(KeySym(c)), false, 10ms});
        }
        played.push_back({super, false, 25ms});
        for (char c : std::string("abc")) {
            played.push_back({desk_->code(KeySym(c)), true, 25ms});
            played.push_back({desk_->code(KeySym(c)), false, 10ms});
        }
        return played;
    };

    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(::testing::Message() << "the plain window, round " << round);
        (void)desk_->keysBelow();
        (void)shortcut.fired();
        desk_->pacedKeys(keys());
        desk_->settle();
        const X11Desk::Typed typed = desk_->keysBelowUntil(6, 10s);
        if (typed.text != "fghabc")
            picture("keys-with-super");
        EXPECT_EQ(typed.text, "fghabc");
        EXPECT_EQ(typed.withSuper, "fgh") << "the letters typed with Super held came without its modifier, or after";
        EXPECT_EQ(typed.sentByAClient, 0) << "keys came as another client's";
        EXPECT_EQ(shortcut.fired(), 1) << "the desktop's shortcut did not fire once";
        EXPECT_FALSE(panelShown()) << "the widget opened";
        ASSERT_TRUE(desk_->focusIsBelow() || giveBelowTheKeyboard());
    }

    mirel::testing::TempDir folder;
    XtermTyping xterm(server_->display(), folder / "typed");
    if (!xterm.installed())
        GTEST_SKIP() << "xterm is not installed";
    ::Window window = 0;
    ASSERT_TRUE(waitFor([&] { return (window = xterm.window(display_)) != 0; }, 30s)) << "xterm did not show";
    // Given the keyboard as the window below is.
    auto focused = [&] {
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        return focus == window;
    };
    ASSERT_TRUE(waitFor(
        [&] {
            if (aWindowManagerRuns()) {
                XEvent event{};
                event.xclient.type = ClientMessage;
                event.xclient.window = window;
                event.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
                event.xclient.format = 32;
                event.xclient.data.l[0] = 2;
                XSendEvent(display_, DefaultRootWindow(display_), False,
                    SubstructureRedirectMask | SubstructureNotifyMask, &event);
            } else {
                XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
            }
            XSync(display_, False);
            return waitFor(focused, 1s);
        },
        30s))
        << "xterm did not get the keyboard";
    (void)shortcut.fired();
    desk_->pacedKeys(keys());
    desk_->settle();
    (void)waitFor([&] { return xterm.typed().size() >= 6; }, 10s);
    if (xterm.typed() != "fghabc")
        picture("keys-with-super-in-xterm");
    EXPECT_EQ(xterm.typed(), "fghabc");
    EXPECT_EQ(shortcut.fired(), 1) << "the desktop's shortcut did not fire once";
}

// A click on the agent's icon at the left of the prompt row, then a drag of
// the widget by the row: each time, what is typed next reaches the field.
TEST_P(TheTypingAroundTheWidget, AfterAPressOnTheWidgetsOwnPartsTheFieldHasTheTyping)
{
    ASSERT_TRUE(desk_->openPanelByDoubleTap(30s)) << "the widget did not open with the keyboard";
    const QRect row = testing::promptRowOnAScreen(kWidth);
    const QPoint icon{row.x() + 22, 55};
    const testing::CueLook cue = testing::cueOnScreen(*desk_, row);

    desk_->click(icon.x(), icon.y());
    desk_->typeText("icon");
    desk_->type(XK_Return);
    std::string field = sent();
    if (field != "icon")
        picture("after-the-icon");
    EXPECT_EQ(field, "icon") << "the typing after a click on the agent's icon did not reach the field";
    EXPECT_TRUE(testing::showsItHasTheTyping(cue, 5s)) << "the field's cue after a click on the icon";

    desk_->press(icon.x(), icon.y());
    for (int step = 1; step <= 4; ++step)
        desk_->movePointer(icon.x() + 15 * step, icon.y() + 10 * step);
    desk_->release();
    desk_->typeText("drag");
    desk_->type(XK_Return);
    field = sent();
    if (field != "drag")
        picture("after-the-drag");
    EXPECT_EQ(field, "drag") << "the typing after a drag by the prompt row did not reach the field";
}

// The widget open, a click on another window gives that window the typing;
// the first double tap after it gives it back to the field.
TEST_P(TheTypingAroundTheWidget, TheFirstDoubleTapAfterAClickElsewhereTakesTheTypingBack)
{
    ASSERT_TRUE(desk_->openPanelByDoubleTap(30s)) << "the widget did not open with the keyboard";
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        desk_->click(100 + 40 * round, kHeight - 100);
        ASSERT_TRUE(waitFor([&] { return desk_->focusIsBelow(); }, 5s))
            << "the click on another window left the keyboard with the widget";
        desk_->pacedKeys(X11Desk::pacedDoubleTap());
        desk_->settle();
        bool back = waitFor([&] { return desk_->panelHasFocus(); }, 5s);
        if (!back)
            picture("double-tap-after-a-click-elsewhere");
        ASSERT_TRUE(back) << "the first double tap after a click elsewhere did not take the keyboard";
        const std::string word = "back" + std::to_string(round);
        desk_->typeText(word);
        desk_->type(XK_Return);
        EXPECT_EQ(sent(), word);
    }
}

// A reply's line selected by a drag, from its far end or from the card's
// margin just left of it: the line is selected, for the copy keys; the
// field's cue still shows the typing as the field's, and so it is.
TEST_P(TheTypingAroundTheWidget, AReplysLineSelectsFromItsMarginAndTheTypingStaysTheFields)
{
    ASSERT_TRUE(desk_->openPanelByDoubleTap(30s)) << "the widget did not open with the keyboard";
    const QRect row = testing::promptRowOnAScreen(kWidth);
    const testing::CueLook cue = testing::cueOnScreen(*desk_, row);
    int round = 0;
    for (const testing::ReplyDrag& drag : testing::replyDrags()) {
        SCOPED_TRACE(drag.where);
        const std::string reply = drag.fromTheMargin ? "Selected from its margin." : "Selected across its text.";
        const std::string tag = std::to_string(++round);
        desk_->typeText("select" + tag);
        desk_->type(XK_Return);
        auto prompt = notch_->next("prompt");
        ASSERT_TRUE(prompt) << "the typing did not reach the field";
        auto card = testing::answeredCard(*desk_, {kWidth, kHeight}, row.center().y(), [&] {
            notch_->answer(*prompt, reply);
            return true;
        });
        ASSERT_TRUE(card) << "no reply in the card";
        auto text = testing::replyTextStart(*desk_, *card);
        ASSERT_TRUE(text) << "no reply text";

        auto selected = testing::selectingTheFirstLine(*desk_, *card, *text, drag, cue, *desk_, reply);
        if (!selected)
            picture("selected-reply-" + tag);
        EXPECT_TRUE(selected);
        desk_->typeText("typed" + tag);
        desk_->type(XK_Return);
        EXPECT_EQ(sent(), "typed" + tag) << "the typing after the selection did not reach the field";
    }
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, TheTypingAroundTheWidget,
    ::testing::Values("none", "openbox", "openbox+xcompmgr", "xfwm4 --compositor=off", "xfwm4 --compositor=on"),
    testing::windowManagerName);

} // namespace
} // namespace mirel::notch

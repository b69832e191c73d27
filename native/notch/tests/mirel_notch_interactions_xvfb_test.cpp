// The real mirel-notch's small interactions under the window managers
// people run: the sent prompt's bubble is as tall as its own text whatever
// came before it; one right click opens one menu, a text's own on text and
// the widget's own elsewhere; and after the widget's menu, a button or a
// voice chat, typing reaches the prompt field again. Pictures of the menus,
// without a compositing manager and with one, go to
// build/notch-interaction-snapshots/.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>

#include <QPoint>
#include <QRect>

#include "native/notch/testing/NotchOnX11.h"
#include "native/notch/voice/SpeechToolkit.h"
#include "native/notch/testing/VoiceHarness.h"
// Last: they bring Xlib's macros.
#include "native/notch/testing/CardOnScreen.h"
#include "native/notch/testing/WindowManagerFixture.h"
#include "tests/support/x11_desk.h"
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace mirel::notch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using mirel::testing::ChildHarness;
using mirel::testing::waitFor;
using mirel::testing::X11Desk;
using nlohmann::json;
using testing::BubbleRows;
using testing::kCardPaddingX;
using testing::kContentRight;
using testing::kDesktop;
using testing::kMicrophone;
using testing::kSurfaceLeft;
using testing::replyText;
using testing::settledBubble;
using testing::NotchUnderAWindowManager;

constexpr int kWidth = NotchUnderAWindowManager::kWidth;
constexpr int kHeight = NotchUnderAWindowManager::kHeight;
static_assert(kWidth == testing::kCardScreenWidth && kHeight == testing::kCardScreenHeight);
// In the prompt row: the field and the widget's icon.
constexpr QPoint kField{kWidth / 2 - 40, 55};
constexpr QPoint kIcon{kSurfaceLeft + 14 + 12 + 10, 55};

// The menus showing: mapped windows out of the window manager's hands other
// than the widget's own (as wide as the panel) and the status button.
std::vector<QRect> menusShowing(Display* display)
{
    std::vector<QRect> menus;
    ::Window root = DefaultRootWindow(display), parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count))
        return menus;
    Atom kind = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    Atom tooltip = XInternAtom(display, "_NET_WM_WINDOW_TYPE_TOOLTIP", False);
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable
            || !attributes.override_redirect)
            continue;
        QRect area(attributes.x, attributes.y, attributes.width, attributes.height);
        bool statusButton = area.width() <= 48 && area.top() < 48 && area.right() > kWidth - 60;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        bool isTooltip = XGetWindowProperty(display, children[i], kind, 0, 1, False, XA_ATOM, &type, &format, &items,
                             &after, &data)
                == Success
            && data && items == 1 && *reinterpret_cast<Atom*>(data) == tooltip;
        if (data)
            XFree(data);
        // Qt keeps a window of a pixel or so for its own bookkeeping.
        bool tiny = area.width() < 8 || area.height() < 8;
        if (area.width() < 900 && !statusButton && !isTooltip && !tiny)
            menus.push_back(area);
    }
    if (children)
        XFree(children);
    return menus;
}

fs::path snapshots()
{
    auto folder = mirel::testing::buildDirectory() / "notch-interaction-snapshots";
    fs::create_directories(folder);
    return folder;
}

// A silent recording: the microphone of a room where nobody speaks.
void writeSilence(const fs::path& file)
{
    const std::uint32_t rate = 16000, samples = rate / 5, bytes = samples * 2;
    std::ofstream out(file, std::ios::binary);
    auto put = [&](std::uint32_t value, int size) { out.write(reinterpret_cast<const char*>(&value), size); };
    out.write("RIFF", 4);
    put(36 + bytes, 4);
    out.write("WAVEfmt ", 8);
    put(16, 4);
    put(1, 2); // PCM
    put(1, 2); // one channel
    put(rate, 4);
    put(rate * 2, 4);
    put(2, 2);
    put(16, 2);
    out.write("data", 4);
    put(bytes, 4);
    out.write(std::string(bytes, '\0').data(), bytes);
}

// The widget under a window manager, on a one-coloured desktop, with a
// home folder of its own in which the local voice models are "downloaded"
// as the menu would, a silent microphone and a speaker that is a folder.
class WidgetInteractions : public NotchUnderAWindowManager {
protected:
    void SetUp() override
    {
        NotchUnderAWindowManager::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        home_ = testing::freshFolder(std::string("interactions-") + GetParam());
        auto folders = VoiceFolders::under(home_);
        ASSERT_TRUE(downloadParakeetModels(folders, false, {}));
        ASSERT_TRUE(downloadKokoroModels(folders, {}));
        writeSilence(home_ / "silence.wav");
        desk_.emplace(server_->display());
        ASSERT_TRUE(desk_->ok());
        desk_->colourBelow(kDesktop);
        // A window of another program has the keyboard, as on a desktop.
        ASSERT_TRUE(waitFor(
            [&] {
                desk_->activateBelow();
                return desk_->focusIsBelow();
            },
            60s));
        notch_.emplace(server_->display(),
            std::vector<std::pair<std::string, std::string>>{{"HOME", home_.string()},
                {"XDG_CONFIG_HOME", (home_ / "config").string()}, {"XDG_DATA_HOME", (home_ / "data").string()},
                {"XDG_CACHE_HOME", (home_ / "cache").string()},
                {"MIREL_TEST_AUDIO_INPUT", (home_ / "silence.wav").string()},
                {"MIREL_TEST_AUDIO_OUTPUT", (home_ / "speaker").string()}});
        ASSERT_TRUE(notch_->child().started()) << notch_->child().startError();
        ASSERT_TRUE(notch_->next("screen-permission-status"));
        json agent = {{"id", "agent-1"}, {"name", "Mirel"}, {"speechModel", "local:kokoro"},
            {"transcribeModel", "local:parakeet-v3"}, {"voice", "af_heart"}, {"speechLanguage", "auto"},
            {"dictationEnabled", true}, {"speechEnabled", true}};
        ASSERT_TRUE(notch_->child().writeJson({{"type", "config"}, {"agents", json::array({agent})},
            {"menuModels",
                json::array({{{"id", "m"}, {"name", "Model"}, {"capabilities", {"chat"}}, {"size", "1 GB"}}})}}));
        ASSERT_TRUE(notch_->tookInAllSent()) << "the widget never took its configuration in";
        ASSERT_TRUE(desk_->openPanelByDoubleTap(60s)) << "the widget did not open";
    }
    void TearDown() override
    {
        notch_.reset();
        desk_.reset();
        if (!home_.empty())
            fs::remove_all(home_);
        NotchUnderAWindowManager::TearDown();
    }

    X11Desk& desk() { return *desk_; }
    testing::NotchOnX11& notch() { return *notch_; }

    // Types `text` and Return: the prompt the field sent, if any.
    std::optional<json> typePrompt(const std::string& text)
    {
        desk().typeText(text);
        desk().type(XK_Return);
        return notch().next("prompt");
    }
    // Sends `text` and answers it with `reply`: the prompt's text.
    std::string exchange(const std::string& text, const std::string& reply = "ok")
    {
        auto prompt = typePrompt(text);
        if (!prompt)
            return "(no prompt: the typing went elsewhere)";
        notch().answer(*prompt, reply);
        return (*prompt)["text"];
    }
    // The menu that opened, once it is the only one for a moment.
    std::optional<QRect> oneMenuOpens()
    {
        std::vector<QRect> menus;
        if (!waitFor([&] { return !(menus = menusShowing(display_)).empty(); }, 60s))
            return std::nullopt;
        std::this_thread::sleep_for(300ms);
        menus = menusShowing(display_);
        EXPECT_EQ(menus.size(), 1u) << "more than one menu for one click";
        return menus.empty() ? std::nullopt : std::optional<QRect>(menus.front());
    }
    // After a menu closed: no menu comes in its place.
    void noMenuFollows(const std::string& what)
    {
        SCOPED_TRACE(what);
        EXPECT_TRUE(waitFor([&] { return menusShowing(display_).empty(); }, 60s)) << "the menu stayed";
        std::this_thread::sleep_for(700ms);
        EXPECT_TRUE(menusShowing(display_).empty()) << "a second menu followed the first";
    }
    // Whether a voice-state line that `holds` arrives within one bound,
    // however many other voice-state lines come first.
    bool voiceStateComes(const std::function<bool(const json&)>& holds)
    {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now()) {
            auto state = notch().child().readJsonOfType(
                "voice-state", std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
            if (!state)
                return false;
            if (holds(*state))
                return true;
        }
        return false;
    }
    bool voiceActive(bool active)
    {
        return voiceStateComes([&](const json& state) { return state["active"] == active; });
    }
    // Whether the microphone button takes a click: it is off while a prompt
    // waits for its reply and while a voice model loads, which goes on after
    // a voice chat that was ended early.
    bool microphoneTakesAClick()
    {
        // The widget handles its lines in order and refuses at once a
        // computer step that no prompt waits for, changing nothing: its
        // refusal of one asked now comes once the last reply is in.
        const std::string id = "after-reply-" + std::to_string(++barriers_);
        if (!notch().child().writeJson(
                {{"type", "computer-native"}, {"requestId", "none"}, {"phase", "start"}, {"id", id}}))
            return false;
        for (;;) {
            auto refusal = notch().next("computer-native-result");
            if (!refusal)
                return false;
            if ((*refusal)["id"] == id)
                break;
        }
        // Its voice states come in order too: asked for one, it reports
        // the present one, after which only an idle voice is awaited.
        return notch().child().writeJson({{"type", "voice"}, {"action", "status"}})
            && voiceStateComes([](const json& state) { return state["active"] == false && state["loading"] == false; });
    }
    void photograph(const std::string& name)
    {
        desk().saveScreenshot(snapshots() / (std::string(GetParam()) + "-" + name + ".png"));
    }

    fs::path home_;
    int barriers_ = 0;
    std::optional<X11Desk> desk_;
    std::optional<testing::NotchOnX11> notch_;
};

// Prompts long then short: each bubble is as tall as its own text. The
// heights seen while prompts only grow are the truth; coming back down,
// and in a new chat after Escape, each prompt's bubble has its height again.
TEST_P(WidgetInteractions, EachSentBubbleIsAsTallAsItsOwnText)
{
    const std::vector<std::string> prompts{
        "2+2=?",
        "Name three fruits that grow on trees and say which one is the sweetest.",
        "Please read this long question carefully: I am planning a garden with apples, pears, plums and cherries, "
        "and I want to know which of them need a second tree nearby to give fruit, how far apart they should stand, "
        "and when to prune.",
    };
    std::vector<int> heights;
    for (const auto& prompt : prompts) {
        ASSERT_EQ(exchange(prompt), prompt);
        heights.push_back(settledBubble(desk()).height());
    }
    photograph("bubble-long");
    for (std::size_t i = 1; i < heights.size(); ++i)
        ASSERT_GT(heights[i], heights[i - 1]) << "prompt " << i << " is not taller than the one before";

    for (std::size_t i = prompts.size(); i-- > 0;) {
        SCOPED_TRACE(prompts[i]);
        ASSERT_EQ(exchange(prompts[i]), prompts[i]);
        EXPECT_EQ(settledBubble(desk()).height(), heights[i]);
    }
    photograph("bubble-short");

    // A new chat: Escape ends this one, two taps open the widget again.
    desk().type(XK_Escape);
    ASSERT_TRUE(waitFor([&] { return desk().focusIsBelow(); }, 60s)) << "Escape did not close the widget";
    ASSERT_TRUE(desk().openPanelByDoubleTap(60s));
    ASSERT_EQ(exchange(prompts[0]), prompts[0]);
    EXPECT_EQ(settledBubble(desk()).height(), heights[0]) << "in a new chat";
}

// A right click opens one menu: on the prompt field its own, on a reply's
// text Copy and Select All, and the widget's own ("Quit") only on the
// card's empty area and the widget's icon.
TEST_P(WidgetInteractions, OneRightClickOpensOneMenuAndTextsKeepTheirOwn)
{
    const std::string reply = "Copy this reply, not Quit.";
    ASSERT_EQ(exchange("hello", reply), "hello");
    BubbleRows bubble = settledBubble(desk());
    ASSERT_GE(bubble.top, 0) << "no bubble";
    auto replyPoint = replyText(desk(), bubble);
    ASSERT_TRUE(replyPoint) << "no reply text";

    // The field: its own menu of several rows, and no other after it.
    desk().click(kField.x(), kField.y(), 3);
    auto fieldMenu = oneMenuOpens();
    ASSERT_TRUE(fieldMenu) << "no menu on the field";
    EXPECT_GT(fieldMenu->height(), 120) << "not the field's own menu (Undo to Select All)";
    photograph("menu-field");
    desk().type(XK_Escape);
    noMenuFollows("the field's menu");

    // The reply's text: Select All, then Copy, puts the reply on the clipboard.
    desk().click(replyPoint->x(), replyPoint->y(), 3);
    auto textMenu = oneMenuOpens();
    ASSERT_TRUE(textMenu) << "no menu on the reply";
    photograph("menu-reply-text");
    desk().type(XK_Down); // Copy waits for a selection: the first item to take is Select All
    desk().type(XK_Return);
    noMenuFollows("the reply's menu");
    desk().click(replyPoint->x(), replyPoint->y(), 3);
    ASSERT_TRUE(oneMenuOpens());
    photograph("menu-reply-text-selected");
    desk().type(XK_Down);
    desk().type(XK_Return);
    noMenuFollows("the reply's menu, again");
    EXPECT_EQ(desk().clipboardText(), reply);

    // The card's empty area and the icon: the widget's own menu, one row.
    desk().click(kCardPaddingX, (bubble.top + bubble.bottom) / 2, 3);
    auto cardMenu = oneMenuOpens();
    ASSERT_TRUE(cardMenu) << "no menu on the card";
    EXPECT_LT(cardMenu->height(), fieldMenu->height() / 3);
    photograph("menu-widget");
    desk().type(XK_Escape);
    noMenuFollows("the card's menu");
    desk().click(kIcon.x(), kIcon.y(), 3);
    ASSERT_TRUE(oneMenuOpens()) << "no menu on the icon";
    desk().type(XK_Down);
    desk().type(XK_Return);
    auto quit = notch().next("quit");
    EXPECT_TRUE(quit) << "the icon's menu is not the widget's";
}

// After the widget's own menu closed with Escape, or a button, what is
// typed lands in the prompt field.
TEST_P(WidgetInteractions, TheFieldHasTheKeyboardAfterTheWidgetsMenuAndAButton)
{
    ASSERT_EQ(exchange("one", "A reply with buttons under it."), "one");
    BubbleRows bubble = settledBubble(desk());
    ASSERT_GE(bubble.top, 0) << "no bubble";

    desk().click(kIcon.x(), kIcon.y(), 3);
    ASSERT_TRUE(oneMenuOpens());
    desk().type(XK_Escape);
    ASSERT_TRUE(waitFor([&] { return menusShowing(display_).empty(); }, 60s));
    EXPECT_EQ(exchange("after escape"), "after escape");

    // The sent message's Copy button, under the bubble at the right.
    desk().click(kContentRight - 32 - 4 - 16, bubble.bottom + 4 + 16);
    EXPECT_EQ(exchange("after a button"), "after a button");
}

// After a voice chat started and ended with the microphone, or ended by
// the widget's menu, what is typed lands in the prompt field. The
// microphone button is off while a reply or a voice model is awaited, so
// the test waits for both before each click on it.
TEST_P(WidgetInteractions, TheFieldHasTheKeyboardAfterAVoiceChat)
{
    ASSERT_EQ(exchange("one"), "one");
    ASSERT_TRUE(microphoneTakesAClick());
    desk().click(kMicrophone.x(), kMicrophone.y());
    ASSERT_TRUE(voiceActive(true)) << "the voice chat did not start";
    photograph("voice-listening");
    desk().click(kMicrophone.x(), kMicrophone.y());
    ASSERT_TRUE(voiceActive(false)) << "the voice chat did not end";
    EXPECT_EQ(exchange("after voice"), "after voice");

    // The menu's "Stop voice" ends a voice chat.
    ASSERT_TRUE(microphoneTakesAClick());
    desk().click(kMicrophone.x(), kMicrophone.y());
    ASSERT_TRUE(voiceActive(true));
    desk().click(kIcon.x(), kIcon.y(), 3);
    ASSERT_TRUE(oneMenuOpens());
    photograph("menu-widget-voice");
    desk().type(XK_Down);
    desk().type(XK_Return);
    ASSERT_TRUE(voiceActive(false)) << "Stop voice did not stop it";
    EXPECT_EQ(exchange("after stop voice"), "after stop voice");
}

// The status button: a small window out of the window manager's hands at
// the screen's top right.
std::optional<QPoint> statusButton(Display* display)
{
    ::Window root = DefaultRootWindow(display), parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    std::optional<QPoint> found;
    if (!XQueryTree(display, root, &root, &parent, &children, &count))
        return found;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable
            || !attributes.override_redirect)
            continue;
        QRect area(attributes.x, attributes.y, attributes.width, attributes.height);
        if (area.width() <= 48 && area.top() < 48 && area.right() > kWidth - 60 && area.width() >= 8)
            found = area.center();
    }
    if (children)
        XFree(children);
    return found;
}

std::string windowName(Display* display, ::Window window)
{
    Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(display, window, name, 0, 256, False, utf8, &type, &format, &count, &after, &data) == Success
        && data && format == 8)
        text.assign(reinterpret_cast<char*>(data), count);
    if (data)
        XFree(data);
    return text;
}

// A dialog on the screen: its own window and the window manager's frame
// around it (the child of the root window that holds it).
struct ShownDialog {
    ::Window client = 0;
    ::Window frame = 0;
};

std::optional<ShownDialog> dialogNamed(Display* display, const std::string& title)
{
    ::Window root = DefaultRootWindow(display), parent = 0;
    ::Window* frames = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &root, &parent, &frames, &count))
        return std::nullopt;
    std::optional<ShownDialog> found;
    // Frames hold the dialog's window one or two levels down.
    std::function<bool(::Window, int)> holds = [&](::Window window, int depth) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
            return false;
        if (windowName(display, window) == title) {
            found = ShownDialog{window, 0};
            return true;
        }
        if (depth == 0)
            return false;
        ::Window r = 0, p = 0;
        ::Window* children = nullptr;
        unsigned n = 0;
        bool inside = false;
        if (XQueryTree(display, window, &r, &p, &children, &n)) {
            for (unsigned i = 0; i < n && !inside; ++i)
                inside = holds(children[i], depth - 1);
        }
        if (children)
            XFree(children);
        return inside;
    };
    for (unsigned i = 0; i < count && !found; ++i) {
        if (holds(frames[i], 3))
            found->frame = frames[i];
    }
    if (frames)
        XFree(frames);
    return found;
}

// Whether the frame shows with nothing of the widget above it: the
// widget's window (out of the window manager's hands, as large as the
// screen, unlike xfwm4's one-pixel edge windows) is off the screen or
// below the frame.
bool nothingOfTheWidgetAbove(Display* display, ::Window frame)
{
    ::Window root = DefaultRootWindow(display), parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count))
        return false;
    bool clear = true;
    bool aboveFrame = false; // bottom first
    for (unsigned i = 0; i < count; ++i) {
        if (children[i] == frame) {
            aboveFrame = true;
            continue;
        }
        XWindowAttributes attributes{};
        if (aboveFrame && XGetWindowAttributes(display, children[i], &attributes)
            && attributes.map_state == IsViewable && attributes.override_redirect && attributes.width >= 900
            && attributes.height >= kHeight / 2)
            clear = false;
    }
    if (children)
        XFree(children);
    return clear && aboveFrame;
}

bool focusIn(Display* display, ::Window window)
{
    ::Window focused = 0;
    int revert = 0;
    XGetInputFocus(display, &focused, &revert);
    return focused == window;
}

// After what takes the keyboard elsewhere (a reply's menu, the wheel, a
// button, one of the program's dialogs), what is typed lands in the prompt
// field, without a click on it. Under the window managers people run,
// with and without a compositing manager.
class TheKeyboardComesBack : public WidgetInteractions {
protected:
    void typeAndPause(const std::string& text)
    {
        desk().typeText(text);
        std::this_thread::sleep_for(200ms);
    }
    void copyKeys()
    {
        desk().type(XK_c, desk().code(XK_Control_L));
    }
    // The dialog titled `title` once it shows: nothing of the widget is
    // above it, and it has the keyboard.
    void dialogInFront(const std::string& title)
    {
        SCOPED_TRACE(title);
        std::optional<ShownDialog> dialog;
        ASSERT_TRUE(waitFor([&] { return (dialog = dialogNamed(display_, title)).has_value(); }, 60s)) << "no dialog";
        // Looked up again each time: the window manager may frame the
        // dialog only after it first showed.
        EXPECT_TRUE(waitFor(
            [&] {
                dialog = dialogNamed(display_, title);
                return dialog && nothingOfTheWidgetAbove(display_, dialog->frame);
            },
            60s))
            << "the widget covers the dialog";
        ASSERT_TRUE(dialog);
        ASSERT_TRUE(waitFor([&] { return focusIn(display_, dialog->client); }, 60s)) << "the dialog has no keyboard";
        // Drawn: its middle shows something other than the desktop.
        XWindowAttributes frame{};
        ASSERT_TRUE(XGetWindowAttributes(display_, dialog->frame, &frame));
        const QPoint middle(frame.x + frame.width / 2, frame.y + frame.height / 2);
        EXPECT_TRUE(waitFor(
            [&] {
                auto pixel = desk().pixels(middle.x(), middle.y(), 1, 1);
                return !pixel.empty() && (pixel.front() & 0xffffff) != kDesktop;
            },
            60s))
            << "the dialog is not drawn";
    }
    // The dialog titled `title` closes, and the keyboard comes back to the
    // widget and stays there: the window manager hands it to a window of
    // its choice first, which a user's first key after the click does not
    // outrun either.
    void dialogClosesAndTheWidgetHasTheKeyboard(const std::string& title)
    {
        SCOPED_TRACE(title);
        EXPECT_TRUE(waitFor([&] { return !dialogNamed(display_, title); }, 60s)) << "the dialog did not close";
        auto since = std::chrono::steady_clock::now();
        EXPECT_TRUE(waitFor(
            [&] {
                auto now = std::chrono::steady_clock::now();
                if (!desk().panelHasFocus())
                    since = now;
                return now - since >= 300ms;
            },
            60s))
            << "the widget did not get the keyboard back";
    }
};

// The reply's menu: the right button's press gives the text the keyboard,
// and the menu gives it back to the text. Dismissed, and after Select All
// and Copy, the typing still reaches the field; a selection keeps the copy
// keys.
TEST_P(TheKeyboardComesBack, AfterAReplysMenu)
{
    const std::string reply = "Copy this reply, then type.";
    ASSERT_EQ(exchange("hello", reply), "hello");
    BubbleRows bubble = settledBubble(desk());
    ASSERT_GE(bubble.top, 0) << "no bubble";
    auto replyPoint = replyText(desk(), bubble);
    ASSERT_TRUE(replyPoint) << "no reply text";
    auto menuOnReply = [&] {
        desk().click(replyPoint->x(), replyPoint->y(), 3);
        return oneMenuOpens().has_value();
    };
    auto menuGone = [&] { return waitFor([&] { return menusShowing(display_).empty(); }, 60s); };

    // Dismissed with Escape.
    ASSERT_TRUE(menuOnReply());
    desk().type(XK_Escape);
    ASSERT_TRUE(menuGone());
    typeAndPause("one ");

    // Select All from the menu, the copy keys, then typing.
    ASSERT_TRUE(menuOnReply());
    desk().type(XK_Down);
    desk().type(XK_Return);
    ASSERT_TRUE(menuGone());
    std::this_thread::sleep_for(300ms); // a compositing manager draws the menu's end a moment later
    photograph("reply-selected");
    copyKeys();
    // The widget takes the clipboard once it has handled the keys.
    EXPECT_TRUE(waitFor([&] { return desk().clipboardText() == reply; }, 60s)) << "the selection lost the copy keys";
    typeAndPause("two ");

    // Select All, then Copy, from the menu.
    ASSERT_TRUE(menuOnReply());
    desk().type(XK_Down);
    desk().type(XK_Return);
    ASSERT_TRUE(menuGone());
    ASSERT_TRUE(menuOnReply());
    desk().type(XK_Down);
    desk().type(XK_Return);
    ASSERT_TRUE(menuGone());
    typeAndPause("three");
    photograph("typed-after-reply-menus");
    auto prompt = typePrompt("");
    ASSERT_TRUE(prompt) << "no prompt: the typing went elsewhere";
    EXPECT_EQ((*prompt)["text"], "one two three");
}

// A message's speaker button, and the wheel over a long reply, each
// reached by a quick hand: the press comes as the pointer arrives from
// outside the widget, before the widget has seen it over its surface.
TEST_P(TheKeyboardComesBack, AfterTheSpeakerAndTheWheel)
{
    ASSERT_EQ(exchange("short"), "short");
    BubbleRows bubble = settledBubble(desk());
    ASSERT_GE(bubble.top, 0) << "no bubble";
    const QPoint outside{60, kHeight - 60};
    auto arriveFromOutside = [&](QPoint at) {
        desk().movePointer(outside.x(), outside.y());
        // The widget's frames have seen the pointer out there and lets clicks through.
        EXPECT_TRUE(waitFor([&] { return desk().clicksReachBelow(outside.x(), outside.y()); }, 60s));
        desk().movePointer(at.x(), at.y());
    };
    // The sent message's speaker, under the bubble at the right: the same
    // buttons as under a reply.
    arriveFromOutside({kContentRight - 16, bubble.bottom + 4 + 16});
    desk().leftButton(true);
    desk().leftButton(false);
    std::this_thread::sleep_for(300ms);
    typeAndPause("after the speaker");
    auto prompt = typePrompt("");
    ASSERT_TRUE(prompt) << "no prompt: the typing went elsewhere";
    EXPECT_EQ((*prompt)["text"], "after the speaker");

    std::string reply;
    for (int line = 1; line <= 40; ++line)
        reply += "Line " + std::to_string(line) + " of a reply that scrolls.\n\n";
    ASSERT_TRUE(notch().answer(*prompt, reply));
    ASSERT_TRUE(notch().tookInAllSent()) << "the widget never took the reply in";
    typeAndPause("one ");
    desk().movePointer(outside.x(), outside.y());
    ASSERT_TRUE(waitFor([&] { return desk().clicksReachBelow(outside.x(), outside.y()); }, 60s));
    auto card = [&] { return desk().pixels(kSurfaceLeft + 20, 140, 300, 300); };
    const auto before = card();
    desk().wheelDown(kWidth / 2, 300, 3, 0ms);
    EXPECT_TRUE(waitFor([&] { return card() != before; }, 60s)) << "the wheel did not reach the card";
    typeAndPause("two ");
    desk().wheelDown(kWidth / 2, 300, 30);
    std::this_thread::sleep_for(300ms);
    photograph("wheel");
    typeAndPause("three");
    prompt = typePrompt("");
    ASSERT_TRUE(prompt) << "no prompt: the typing went elsewhere";
    EXPECT_EQ((*prompt)["text"], "one two three");
}

// "About Mirel" from the status item's menu while the widget is open: the
// dialog shows with nothing of the widget above it, and after OK the
// widget has the keyboard again.
TEST_P(TheKeyboardComesBack, AfterTheAboutDialog)
{
    ASSERT_EQ(exchange("one", "A reply under the dialog."), "one");
    ASSERT_GE(settledBubble(desk()).top, 0);
    auto button = statusButton(display_);
    ASSERT_TRUE(button) << "no status button";
    desk().click(button->x(), button->y(), 3);
    ASSERT_TRUE(oneMenuOpens()) << "no application menu";
    desk().type(XK_Down);
    desk().type(XK_Return);
    ASSERT_NO_FATAL_FAILURE(dialogInFront("About Mirel"));
    photograph("about");
    desk().type(XK_Return); // OK
    dialogClosesAndTheWidgetHasTheKeyboard("About Mirel");
    typeAndPause("after about");
    photograph("after-about");
    auto prompt = typePrompt("");
    ASSERT_TRUE(prompt) << "no prompt: the typing went elsewhere";
    EXPECT_EQ((*prompt)["text"], "after about");
}

// An update offered while the widget is open: its window opens by itself
// with nothing of the widget above it, and after "Later" (Escape) the
// widget has the keyboard again.
TEST_P(TheKeyboardComesBack, AfterTheSoftwareUpdateWindow)
{
    ASSERT_EQ(exchange("one", "A reply under the window."), "one");
    ASSERT_TRUE(notch().child().writeJson({{"type", "config"},
        {"agents", json::array({{{"id", "agent-1"}, {"name", "Mirel"}}})},
        {"menuModels", json::array({{{"id", "m"}, {"name", "Model"}, {"capabilities", {"chat"}}, {"size", "1 GB"}}})},
        {"appVersion", "1.0.0"}, {"menuUpdate", {{"version", "1.1.0"}, {"notes", "Fixes."}}}}));
    ASSERT_NO_FATAL_FAILURE(dialogInFront("Software Update"));
    photograph("software-update");
    desk().type(XK_Escape); // Later
    dialogClosesAndTheWidgetHasTheKeyboard("Software Update");
    EXPECT_EQ(exchange("after the update"), "after the update");
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, TheKeyboardComesBack,
    ::testing::Values("openbox", "xfwm4", "openbox+xcompmgr", "xfwm4+xcompmgr"), testing::windowManagerName);

INSTANTIATE_TEST_SUITE_P(WindowManagers, WidgetInteractions, ::testing::Values("openbox", "xfwm4", "metacity"),
    [](const ::testing::TestParamInfo<const char*>& manager) { return std::string(manager.param); });

} // namespace
} // namespace mirel::notch

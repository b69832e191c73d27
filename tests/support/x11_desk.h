#pragma once
// A test's own client on a private X server: a full-screen window below the
// programs under test, and the keyboard and mouse through XTest. Keys go by
// key code: a keysym lookup would press the left Super key for the right one.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "tests/support/wait_for.h"

namespace mirel::testing {

inline constexpr unsigned kRightSuperKeyCode = 134;

class X11Desk {
public:
    // Without its window: only the keyboard and mouse, for a display whose
    // screen shows another program (a nested compositor's window).
    enum class Surface { FullScreenWindow, NoWindow };
    explicit X11Desk(const std::string& display, Surface surface = Surface::FullScreenWindow);
    ~X11Desk();
    X11Desk(const X11Desk&) = delete;
    X11Desk& operator=(const X11Desk&) = delete;

    bool ok() const { return display_ != nullptr; }

    void key(unsigned code, bool down);
    void tap(unsigned code);
    // One key of `symbol`, with `modifier` (a key code) held when given.
    void type(KeySym symbol, unsigned modifier = 0);
    // `symbols` held down in order while the last of them is tapped, and
    // let go in the reverse order: Control+Alt+Space.
    void chord(const std::vector<KeySym>& symbols);
    // ASCII text, one key per character (Shift where the character needs it).
    void typeText(const std::string& text);
    unsigned code(KeySym symbol);
    void doubleTapRightSuper();
    // A key going down or up `delay` after the one before.
    struct PacedKey {
        unsigned code;
        bool down;
        std::chrono::milliseconds delay{0};
    };
    // Key events paced by the X server itself: each waits out its delay
    // in the server, so that keys are as long and as far apart as asked
    // whatever time the test's own process gets of a busy machine. Sent
    // without waiting for them; `settle` waits until the server has done
    // everything asked.
    void pacedKeys(const std::vector<PacedKey>& keys);
    void settle();
    // The right Super key's double tap, paced so: two taps of 60 ms, the
    // second beginning 120 ms after the first ended.
    static std::vector<PacedKey> pacedDoubleTap();
    // Double taps until a panel holds the keyboard (the widget program may
    // still be starting); false when none does within `limit`.
    bool openPanelByDoubleTap(std::chrono::milliseconds limit);
    // Whether a window other than ours and the root holds the keyboard.
    bool panelHasFocus();
    // Asks the running window manager to activate the window below, as a
    // pager would.
    void activateBelow();
    // Whether the window below holds the keyboard.
    bool focusIsBelow();
    // Asks the window manager to activate the window below, again and again,
    // until it holds the keyboard; false when it did not within `limit`.
    bool giveBelowTheKeyboard(std::chrono::milliseconds limit);
    // Gives the window below the X input focus itself, as a program does
    // where no window manager runs.
    void focusBelow();
    // The window that holds the X input focus, described for a failure
    // message: its id, its name and whether a window manager manages it.
    std::string focusHolder();
    // Button 1 is the left one, 3 the right one.
    void click(int x, int y, unsigned button = 1);
    void movePointer(int x, int y);
    // The left button alone, where the pointer is.
    void leftButton(bool down);
    // The left button pressed at (x, y) and held until `release`.
    void press(int x, int y);
    void release();
    // Turns the wheel `steps` notches towards the user at (x, y), `settle`
    // after the pointer got there.
    void wheelDown(int x, int y, int steps, std::chrono::milliseconds settle = std::chrono::milliseconds(100));
    // The screen's pixels in a rectangle, to see that a window redrew.
    std::vector<unsigned long> pixels(int x, int y, int width, int height);
    bool belowWasClicked();
    // Whether a click at (x, y) would land in the window below: no window
    // above it takes clicks there (a window's input shape counts).
    bool clicksReachBelow(int x, int y);
    // The text typed into the window below since the last call.
    std::string typedBelow();
    // The same, with how many of its keys another client sent (their
    // `send_event` set) rather than the X server, as a program that drops
    // such keys (xterm) would miss them.
    // `withSuper`: the characters whose keys came with a Super key's
    // modifier in their state, as a program reading Super+e reads it.
    struct Typed {
        std::string text;
        int sentByAClient = 0;
        std::string withSuper;
        Typed& operator+=(const Typed& more)
        {
            text += more.text;
            sentByAClient += more.sentByAClient;
            withSuper += more.withSuper;
            return *this;
        }
    };
    Typed keysBelow();
    // The same, gathered until `characters` came or `limit` passed.
    Typed keysBelowUntil(std::size_t characters, std::chrono::milliseconds limit);
    // Fills the window below with one colour (0xRRGGBB): the desktop the
    // programs under test are seen against.
    void colourBelow(unsigned long rgb);
    // Fills the window below with lines of dark text on white, as an
    // editor's page full of text; `shift` moves every line that many
    // pixels sideways, so that two pages of different shifts differ
    // wherever there is text.
    void textBelow(int shift = 0);
    // Whether a compositing manager owns the screen's selection.
    bool compositorRunning();
    // The whole screen as a PNG file.
    bool saveScreenshot(const std::filesystem::path& file);
    // The clipboard's text as its owner hands it over (UTF-8); none when
    // nobody owns the clipboard or the owner does not answer within `limit`.
    std::optional<std::string> clipboardText(std::chrono::milliseconds limit = std::chrono::seconds(3));
    // The process that owns the topmost window showing at (x, y), as the
    // window names it (_NET_WM_PID); 0 when no window but ours shows there
    // or the window names none.
    long processShowingAt(int x, int y);

    // Plays a window manager's part in the desktop conventions: a check
    // window, and the window below as the active one. The activation
    // requests sent to the root reach us as they would reach the manager.
    void announceWindowManager();
    // The windows whose activation was asked for since the last call.
    std::vector<::Window> activationRequests();
    ::Window below() const { return below_; }

private:
    Display* display_;
    ::Window below_ = 0;
};

} // namespace mirel::testing

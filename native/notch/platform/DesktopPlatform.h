#pragma once
// The window system the widget program runs on, chosen once at start:
// plain X11, X11 through Xwayland under a Wayland compositor, or none (a
// Wayland session without X, the offscreen platform of the tests). The
// widget's window and `main()` ask it for the window's shape, its keyboard,
// the compositor, the floating windows' place above others, the desktop's
// raw input and computer use's desktop, and branch on nothing themselves.
// Where a platform has no such thing, asking does nothing.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "native/notch/Gesture.h"
#include "native/notch/PanelHost.h"
#include "native/notch/computer/ComputerPlatform.h"

class QObject;
class QRegion;
class QWidget;

namespace mirel::notch {

// The keyboard of one top-level window of ours, as the display server lets
// a window take it. Everything here runs on the GUI thread.
class WindowKeyboard {
public:
    virtual ~WindowKeyboard() = default;

    // Takes the keyboard for the window.
    virtual void take() = 0;
    // Lets go of a keyboard taken (the window hid, or a press went elsewhere).
    virtual void release() = 0;
    // Whether Qt's active window tells where the keys go; under Xwayland the
    // window may look active while a Wayland window has them.
    virtual bool activeWindowTells() const = 0;
    // Whether a press anywhere on the screen is the widget's to answer now:
    // nobody else moves the keyboard on a click.
    virtual bool answersPresses() const = 0;
    // A press outside the window: the keyboard goes where the press went.
    // `ours` are the program's windows.
    virtual void pressedOutside(const std::vector<ApplicationToken>& ours) = 0;
    // Whether a press on the open window takes the keyboard here, as a
    // window elsewhere may have taken it without a word to X.
    virtual bool pressOnWindowTakesIt() const = 0;
    // The program's windows that hold the keyboard for this one.
    virtual std::vector<ApplicationToken> helperWindows() const = 0;
    // A menu of ours that held the keyboard closed with nothing chosen:
    // `application` gets it back where the desktop does not do so itself.
    virtual void giveBackAfterMenu(ApplicationToken application) = 0;
    // Whether the window manager may hand the keyboard elsewhere a while
    // after one of our dialogs closed, after the window took it back.
    virtual bool mayLoseItAfterDialogs() const = 0;
    // Takes it back from whatever window has it now.
    virtual void takeBackFromOthers() = 0;
    // Whether the right Super key is down for what may be the double tap's
    // second tap: the keys typed from now on may be the widget's, which
    // `take` then has. Nothing where the platform cannot hold them.
    virtual void holdKeysForTap(bool underway) { (void)underway; }
    // `told` hears each hold of those keys begin (true, before the keys
    // are held) and end (false). Nothing where the platform holds none.
    virtual void tellHolds(std::function<void(bool held)> told) { (void)told; }
};

// What the desktop's raw input tells the widget, on the GUI thread.
struct DesktopListener {
    // The pointer moved (told once for each batch of events).
    std::function<void()> pointerMoved;
    // A key or button anywhere on the desktop, at the server's `time`.
    std::function<void(const RawInput& input, unsigned long time)> input;
};

// The desktop's raw input, watched once for the double tap and for computer
// use, and computer use's desktop.
class DesktopInput {
public:
    virtual ~DesktopInput() = default;
    // Calls `listener` until the answer is dropped; none when nothing is heard.
    [[nodiscard]] virtual std::shared_ptr<void> listen(DesktopListener listener) = 0;
    // The keys held down now, asked of the display server; empty without it.
    virtual KeysDown keysDown() const = 0;
    // The poster, display, applications and input monitor of computer use;
    // none of them where the desktop takes no synthetic input. The alert
    // is not the platform's.
    virtual ComputerPlatform computer() = 0;
};

class DesktopPlatform {
public:
    virtual ~DesktopPlatform() = default;

    // Once, after QApplication is made: the platform Qt runs on.
    static std::unique_ptr<DesktopPlatform> choose();

    // The widget's window. Whether it must be only the part of its surface
    // that draws something: clicks anywhere in a window reach it whatever
    // its input shape says.
    virtual bool windowFitsTheDrawing() const = 0;
    // Whether the desktop's raw input tells every motion of the pointer, over
    // our windows too, so that the pointer need be asked for only after one.
    // A Wayland compositor keeps some from Xwayland: there the hover
    // follows what the program's windows hear (`windowsHearThePointer`).
    virtual bool tellsPointerMotion() const = 0;
    // Whether, where the raw input does not tell the pointer's motion, the
    // program's windows hear it come in, move over them and go out: the
    // compositor gives Xwayland the pointer whenever it is over an X
    // window, so the hover need look only while it is over one of ours.
    virtual bool windowsHearThePointer() const = 0;
    virtual std::unique_ptr<WindowKeyboard> keyboardFor(QWidget& window) = 0;
    // Whether windows take shapes here at all; where not, the window need
    // not work them out.
    virtual bool shapesWindows() const = 0;
    // Each shape in the window's coordinates; none gives the window its
    // whole rectangle back, an empty one lets every click through (input)
    // or takes the window off the screen (bounding).
    virtual void setInputShape(QWidget& window, const std::optional<QRegion>& shape) = 0;
    virtual void setBoundingShape(QWidget& window, const std::optional<QRegion>& shape) = 0;
    // Whether a compositing manager blends translucent windows with what is
    // below them now; `changed` is told each change after, for as long as
    // `context` lives.
    virtual bool watchCompositor(QObject& context, std::function<void(bool compositing)> changed) = 0;
    // The application in front; `ours` are the program's windows.
    virtual std::optional<PanelHost::Frontmost> frontmostApplication(
        const std::vector<ApplicationToken>& ours) const = 0;
    virtual void activate(ApplicationToken application) = 0;
    // The desktop's launch `startupId` (a second start of Mirel was handed
    // it) is over: `window`, one of ours, shows for it. Nothing where the
    // desktop shows no launches.
    virtual void endLaunch(QWidget& window, const std::string& startupId)
    {
        (void)window;
        (void)startupId;
    }

    // The program's floating windows, each for its life: out of taskbars
    // and window lists, above the windows the window manager manages, and
    // (the status button) with the strip it stands in kept clear.
    virtual void keepOutOfTaskbar(QWidget& window) = 0;
    virtual void keepAbove(QWidget& window) = 0;
    virtual void reserveStripAbove(QWidget& window) = 0;
    // A menu of ours (the menu panel, the status button's right-click menu)
    // takes the keyboard from any window while it shows, and closes when
    // another window takes it; `unlessTheKeysComeHere`: not when the keys
    // come to this program already. For as long as the answer is kept; none
    // where the menu's own grab does it.
    [[nodiscard]] virtual std::unique_ptr<QObject> holdKeyboardForMenu(QWidget& menu, bool unlessTheKeysComeHere)
        = 0;

    // Opened once; with nothing in it where there is no such input.
    virtual std::unique_ptr<DesktopInput> openInput() = 0;
};

} // namespace mirel::notch

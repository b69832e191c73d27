#pragma once
// What the computer-use driver needs of the desktop, one small interface
// each, so that the driver is a state machine tested without a display:
// an input poster, the main display, the frontmost application, a watch on
// the user's own input and the confirmation alert. The X11 versions live in
// the platform's x11/computer/, the alert in Qt beside this.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

#include "native/notch/Geometry.h"
#include "native/notch/computer/DesktopAction.h"

namespace mirel::notch {

enum class MouseButton { Left, Right, Middle };

// A key to press: a key code of the current layout (letters and digits are
// found there), or one of the named keys (`value` a `NamedKey`), which the
// poster finds on the keyboard. `flags` are modifiers the layout needs on
// top of the shortcut's own (Shift for a shifted digit).
struct ResolvedKey {
    enum class Kind { KeyCode, Named };
    Kind kind = Kind::Named;
    std::uint32_t value = 0;
    ModifierFlags flags = 0;
    bool operator==(const ResolvedKey&) const = default;
};

// Synthetic input. Each call posts its events at once; an event the
// platform cannot make is skipped. Points are display coordinates.
class InputPoster {
public:
    virtual ~InputPoster() = default;
    // Whether synthetic input reaches the desktop (the X server has XTest):
    // what trust for Accessibility means here.
    virtual bool available() const = 0;
    virtual void move(Point at) = 0;
    // Moves to `at`, then presses or releases; `clicks` is 2 for the second
    // press of a double click.
    virtual void button(MouseButton button, Point at, bool down, int clicks) = 0;
    // Moves to `at` with the left button held.
    virtual void dragTo(Point at) = 0;
    // Wheel values as the agent's side counts them: positive scrolls up
    // (vertical) and left (horizontal), in pixels.
    virtual void scroll(Point at, std::int32_t vertical, std::int32_t horizontal) = 0;
    // Types `text` (UTF-8) whatever the layout holds.
    virtual void type(const std::string& text) = 0;
    // Presses and releases `key` with the modifiers of `flags` held.
    virtual void press(const ResolvedKey& key, ModifierFlags flags) = 0;
    // The key for an upper-case key name on the current layout; none when
    // the layout cannot produce it.
    virtual std::optional<ResolvedKey> resolveKey(const std::string& upperName) = 0;
    // The task is over: undo what typing borrowed from the keyboard map.
    virtual void settle() {}
};

struct MainDisplay {
    std::uint32_t id = 0;
    Rect bounds;
    bool operator==(const MainDisplay&) const = default;
};

class DisplaySource {
public:
    virtual ~DisplaySource() = default;
    // The primary screen now; none without one.
    virtual std::optional<MainDisplay> mainDisplay() = 0;
};

struct Application {
    pid_t pid = 0;
    std::uint64_t window = 0; // what activation raises
};

class ApplicationSwitcher {
public:
    virtual ~ApplicationSwitcher() = default;
    virtual std::optional<Application> frontmost() = 0;
    virtual void activate(const Application& application) = 0;
};

// One key or button the desktop received.
struct UserInput {
    enum class Kind { MouseDown, KeyDown, Scroll };
    Kind kind = Kind::MouseDown;
    bool escape = false;
    // Posted by this program's own poster.
    bool synthetic = false;
    // Went to one of this program's own windows.
    bool toThisProgram = false;
};

class InputMonitor {
public:
    using Handler = std::function<void(const UserInput&)>;
    virtual ~InputMonitor() = default;
    // Calls `handler` on the main thread for every input, until the
    // returned token is dropped.
    virtual std::shared_ptr<void> watch(Handler handler) = 0;
};

struct AlertContent {
    std::string title;
    std::string informative;
    std::string text; // the scrolled list of actions and checks
    std::string confirm;
    std::string cancel;
    double height = 0; // of the scrolled text, in points
};

class ConfirmationAlert {
public:
    virtual ~ConfirmationAlert() = default;
    // Shows the alert in front of everything and returns; `done` runs once,
    // true only when the confirm button ended it.
    virtual void show(const AlertContent& content, std::function<void(bool confirmed)> done) = 0;
    // Closes an open alert; its `done` runs with false before this returns.
    virtual void abort() = 0;
};

// Everything the driver uses of the platform. A missing poster or display
// means computer use is not possible here.
struct ComputerPlatform {
    InputPoster* poster = nullptr;
    DisplaySource* display = nullptr;
    ApplicationSwitcher* applications = nullptr;
    InputMonitor* monitor = nullptr;
    ConfirmationAlert* alert = nullptr;
};

} // namespace mirel::notch

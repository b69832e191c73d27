#pragma once
// The double tap of the right Command key (the right Super key on a PC
// keyboard) that opens the widget wherever the keyboard focus is. The
// window system's watcher turns raw input into `RawInput`; everything from
// there on is plain code.

#include <bitset>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace mirel::notch {

using Uptime = std::chrono::steady_clock::time_point;

// What the window system reports, without any window of ours in between.
struct RawInput {
    enum class Kind { KeyDown, KeyUp, ButtonDown };
    enum class Key { RightSuper, LeftSuper, Shift, Control, Alt, OtherModifier, Other };
    Kind kind = Kind::KeyDown;
    Key key = Key::Other; // for key events
    int code = 0; // key code, so that two keys of one kind are told apart
    // When the window system saw the event, in milliseconds of its own
    // clock (an X server's wraps at 32 bits); none where it tells no time.
    // A desktop gives it for every event or for none.
    std::optional<std::uint32_t> stamp;
};

// One change of the modifier keys.
struct ModifierEvent {
    Uptime now;
    bool other = false; // Shift, Control, Alt or the left Super key held
    bool right = false; // the right Super key held
    std::int64_t count = 0; // key presses, clicks and wheel turns so far
};

struct CommandGesture {
    std::optional<Uptime> downAt;
    std::optional<Uptime> lastTap;
    bool wasDown = false;
    bool valid = false;
    std::int64_t activity = 0;
    std::int64_t lastActivity = 0;
};

// Two clean taps of the right key, each under 0.4 s long, the second ending
// under 0.35 s after the first, with nothing typed, clicked or scrolled
// between: true when `event` ends such a second tap.
bool gestureFlags(CommandGesture& gesture, const ModifierEvent& event);

// Whether the right key is down, clean, for what may become the second tap:
// a first tap ended, nothing since, this press came soon enough, and
// nothing has been typed, clicked or scrolled during it (`count`: the
// activity so far). Once something has, this press opens nothing, however
// long it stays down.
bool secondTapUnderway(const CommandGesture& gesture, std::int64_t count);

// The keys the keyboard holds down at this moment, by key code, as the
// window system knows them; none when it cannot tell.
using KeysDown = std::function<std::optional<std::bitset<256>>()>;

// The window system's stamps on one steady line: an X server counts
// milliseconds in 32 bits, which wrap every 49.7 days; the span between two
// events is what counts.
class StampLine {
public:
    Uptime at(std::uint32_t stamp);

private:
    std::optional<std::uint32_t> last_;
    std::chrono::milliseconds sinceFirst_{0};
};

// Turns raw key and button events into modifier events. A modifier press
// is a key press too on X11; only other keys, buttons and wheel turns count
// as activity.
//
// A release can go unheard: the desktop's own shortcuts (Alt+Tab, a
// switcher, a run dialog) take the keyboard from our display server in the
// middle of a key combination, and the key then comes up where we cannot
// hear it. A modifier kept as held would make every later tap look like
// part of a combination, so whenever a key other than the one just pressed
// or released is thought held, the keyboard itself is asked.
class ModifierTracker {
public:
    ModifierTracker() = default;
    explicit ModifierTracker(KeysDown keysDown)
        : keysDown_(std::move(keysDown))
    {
    }

    // The modifier event for a modifier key's press or release; none for
    // other input, which only moves the activity count. The event is
    // timed by the input's stamp where it has one: the user's own timing
    // counts, however late the program gets to the input (a busy machine
    // leaves it waiting between a press and its release). `now` stands in
    // where the window system tells no time.
    std::optional<ModifierEvent> feed(const RawInput& input, Uptime now);
    // Key presses, clicks and wheel turns so far.
    std::int64_t count() const { return count_; }

private:
    // Forgets the keys thought held that the keyboard holds no longer.
    void forgetReleased(int code);

    KeysDown keysDown_;
    StampLine stamps_;
    std::map<int, RawInput::Key> held_;
    std::int64_t count_ = 0;
};

} // namespace mirel::notch

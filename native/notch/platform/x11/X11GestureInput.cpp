/*
 * Turns the raw input watch's X events into `RawInput` values for the gesture, naming each key by
 * its keysym, and builds a function that reads the whole keyboard's state on the watch's own
 * connection.
 */
#include "native/notch/platform/x11/X11GestureInput.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace mirel::notch {

namespace {

RawInput::Key keyOf(KeySym symbol)
{
    switch (symbol) {
    // Only left and right Super are told apart; the other modifiers fold both sides into one key.
    case XK_Super_R:
        return RawInput::Key::RightSuper;
    case XK_Super_L:
        return RawInput::Key::LeftSuper;
    case XK_Shift_L:
    case XK_Shift_R:
        return RawInput::Key::Shift;
    case XK_Control_L:
    case XK_Control_R:
        return RawInput::Key::Control;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
    case XK_ISO_Level3_Shift:
        return RawInput::Key::Alt;
    default:
        // Keys Xlib counts as modifiers but not named above stay apart from all other keys.
        return IsModifierKey(symbol) ? RawInput::Key::OtherModifier : RawInput::Key::Other;
    }
}

} // namespace

std::optional<RawInput> gestureInput(const X11RawEvent& event)
{
    // Each event keeps the server's time, which is the user's: the
    // program may read it long after.
    const auto stamp = static_cast<std::uint32_t>(event.time);
    switch (event.kind) {
    case X11RawEvent::Kind::KeyDown:
        return RawInput{RawInput::Kind::KeyDown, keyOf(event.symbol), event.detail, stamp};
    case X11RawEvent::Kind::KeyUp:
        return RawInput{RawInput::Kind::KeyUp, keyOf(event.symbol), event.detail, stamp};
    case X11RawEvent::Kind::ButtonDown:
        // Buttons 4 to 7 are the wheel: they count as activity like clicks.
        return RawInput{RawInput::Kind::ButtonDown, RawInput::Key::Other, event.detail, stamp};
    case X11RawEvent::Kind::PointerMoved:
        break;
    }
    return std::nullopt;
}

KeysDown keysDownOn(const X11RawInputWatch* watch)
{
    if (!watch)
        return {};
    return [watch]() -> std::optional<std::bitset<256>> {
        char keys[32] = {};
        // A failed query gives no state rather than all keys up.
        if (!XQueryKeymap(watch->display(), keys))
            return std::nullopt;
        std::bitset<256> down;
        // XQueryKeymap packs 256 keycodes into 32 bytes, lowest bit first: keycode 38 is bit 6 of
        // byte 4.
        for (std::size_t code = 0; code < down.size(); ++code)
            down[code] = (static_cast<unsigned char>(keys[code / 8]) >> (code % 8)) & 1;
        return down;
    };
}

} // namespace mirel::notch

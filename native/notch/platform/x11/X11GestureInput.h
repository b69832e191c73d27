#pragma once
// What the double tap hears of the raw input watch: each key and button as
// a `RawInput`, the key named by its symbol so that the right Super key is
// told from the left one and from the other modifiers.

#include <optional>

#include "native/notch/Gesture.h"
#include "native/notch/platform/x11/X11RawInputWatch.h"

namespace mirel::notch {

// None for the pointer's motion, which is no key or button.
std::optional<RawInput> gestureInput(const X11RawEvent& event);

// The keys the X server holds down now, asked on the watch's connection
// (none without a watch): the server's own state of the keyboard follows
// keys that come up while another program of the desktop (a Wayland
// compositor's switcher) had the keyboard, which raw events do not tell.
KeysDown keysDownOn(const X11RawInputWatch* watch);

} // namespace mirel::notch

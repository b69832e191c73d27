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

} // namespace mirel::notch

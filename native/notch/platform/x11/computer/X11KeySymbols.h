#pragma once
// What each key a shortcut names is on an X keyboard: its keysym, which the
// poster finds among the keymap's key codes.

#include "native/notch/computer/DesktopAction.h"

namespace mirel::notch {

unsigned long x11KeySymbol(NamedKey key);

} // namespace mirel::notch

#pragma once
// Which key of the current keyboard layout types a letter or digit of a
// shortcut, so that "cmd + z" presses the key marked Z on every layout;
// named keys (Return, arrows) are the platform's to find.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/notch/computer/ComputerPlatform.h"

namespace mirel::notch {

class KeyboardLayout {
public:
    virtual ~KeyboardLayout() = default;
    // Every key code of the keyboard, in ascending order.
    virtual std::vector<std::uint32_t> keyCodes() const = 0;
    // What the key types (UTF-8) with no modifier or with Shift alone; empty
    // when nothing.
    virtual std::string translate(std::uint32_t keyCode, bool shift) const = 0;
};

// `upperName` is a name of the key table, upper case. A one-character name
// is looked up in `layout` (first plain, then with Shift); any other is a
// named key. None when the layout has no such key (or there is no layout).
std::optional<ResolvedKey> resolveKey(std::string_view upperName, const KeyboardLayout* layout);

} // namespace mirel::notch

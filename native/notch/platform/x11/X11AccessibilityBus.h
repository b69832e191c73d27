#pragma once
// Where the accessibility bus listens, as its launcher publishes it on the
// X root window (`AT_SPI_BUS`). Accessibility has a bus of its own, so a
// session bus that does not answer need not keep the widget from screen
// readers: Qt's bridge, told the address, connects to it directly.

#include <optional>
#include <string>

namespace mirel::notch {

// None without an X display or without the property.
std::optional<std::string> x11AccessibilityBusAddress();

} // namespace mirel::notch

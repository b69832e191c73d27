#pragma once
// What the widget's X11 pieces read the same way: Qt's own connection to
// the X server, and the values of a window's 32-bit property.

#include <optional>
#include <vector>

#include <X11/Xlib.h>

namespace mirel::notch {

// The connection Qt's windows live on; null on another platform.
Display* qtDisplay();

// Up to `most` values of a 32-bit `property` of `window`; none when the
// window has no such property or it holds another type.
std::vector<unsigned long> propertyValues(Display* display, ::Window window, Atom property, Atom type, long most);

// The one value of the property named `name`; none when the server has
// never heard the name, the window lacks the property, or it holds no
// single value of `type`.
std::optional<unsigned long> propertyValue(Display* display, ::Window window, const char* name, Atom type);

} // namespace mirel::notch

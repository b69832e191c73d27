#pragma once
// Nesting depth of JSON text, measured before parsing so that a hostile line
// cannot drive the parser, the printer or the destructor into a deep recursion.

#include <cstddef>
#include <string_view>

namespace mirel {

// True when no array or object in `text` is nested deeper than `maxDepth`
// levels (a top-level object is level 1). Brackets inside strings do not
// count. Text that is not JSON may pass; the parser judges it afterwards.
bool jsonDepthWithin(std::string_view text, std::size_t maxDepth);

} // namespace mirel

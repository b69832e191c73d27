#pragma once
// UTF-8 checks and user-perceived character counts.

#include <cstddef>
#include <string>
#include <string_view>

namespace mirel {

bool isValidUtf8(std::string_view text);

// `text` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string replaceInvalidUtf8(std::string_view text);

// Number of grapheme clusters (characters as the user sees them). Invalid
// UTF-8 sequences count as one character each.
std::size_t countCharacters(std::string_view text);

// True when `text` holds nothing but white space and line breaks (Unicode
// White_Space), the empty text included; invalid UTF-8 is not blank.
bool isBlank(std::string_view text);

} // namespace mirel

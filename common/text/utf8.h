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

// True when every character of `text` has the Unicode White_Space property
// (the empty text included). Invalid sequences are not white space.
bool isWhiteSpaceOnly(std::string_view text);

} // namespace mirel

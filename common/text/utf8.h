#pragma once
// UTF-8 checks, user-perceived character counts and the Unicode character
// classes that text rules name (white space, decimal digits).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// True when some character of `text` has the Unicode White_Space property.
bool containsWhiteSpace(std::string_view text);

// The non-empty pieces of `text` between characters with the Unicode
// White_Space property, in order.
std::vector<std::string_view> splitAtWhiteSpace(std::string_view text);

// Number of Unicode scalar values (code points). Invalid UTF-8 sequences
// count as one each, as they would after replaceInvalidUtf8.
std::size_t countScalarValues(std::string_view text);

// The longest prefix of `text` holding at most `count` scalar values, so a
// cut never splits a character.
std::string_view firstScalarValues(std::string_view text, std::size_t count);

// `text` without the leading and trailing characters that have the Unicode
// White_Space property (which includes tab, carriage return and no-break
// space).
std::string_view trimUnicodeWhiteSpace(std::string_view text);

// The scalar value at the start of `text` and the bytes it takes; an
// invalid sequence (or an empty text) gives -1 and a length of 1.
struct ScalarValue {
    std::int32_t value = -1;
    std::size_t length = 1;
};
ScalarValue firstScalarValue(std::string_view text);
// The same for the last scalar value of `text`.
ScalarValue lastScalarValue(std::string_view text);

// Unicode's White_Space property: what a regular expression's \s matches.
bool isUnicodeWhiteSpace(std::int32_t c);
// Tab and the space separators (Zs), without the line breaks: the white
// space that trimming a line removes.
bool isHorizontalWhiteSpace(std::int32_t c);
// Unicode's decimal digits (Nd): what a regular expression's \d matches.
// Beyond ASCII it asks ICU; without ICU only "0" to "9" count.
bool isDecimalDigit(std::int32_t c);

// `text` without horizontal white space at either end.
std::string_view trimHorizontalWhiteSpace(std::string_view text);

// `text` with the full Unicode lower-case mapping of the root locale (one
// character may become several, as U+0130 becomes "i" and a combining dot).
// Invalid UTF-8 sequences become U+FFFD.
std::string toLowerCaseFull(std::string_view text);

} // namespace mirel

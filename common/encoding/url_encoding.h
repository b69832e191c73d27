#pragma once
// The two URL encodings Google's requests need, written out byte by byte
// because each has its own set of bytes that stay as they are (the general
// percentEncode of the HTTP client keeps "~" and escapes "*", which neither
// of these does).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirel {

// application/x-www-form-urlencoded: a space becomes "+"; ASCII letters,
// digits, "*", "-", "." and "_" stay; every other byte becomes "%" and two
// upper-case hexadecimal digits.
std::string formEncode(std::string_view text);

// name=value pairs, each side form-encoded, joined by "&" in the given order.
std::string formEncodePairs(const std::vector<std::pair<std::string, std::string>>& pairs);

// The path-segment percent-encode set of special schemes: C0 controls,
// space, '"', "#", "%", "/", "<", ">", "?", "\", "`", "{", "}", DEL and
// every non-ASCII byte become "%XX" (upper case); other ASCII bytes stay.
// The result never holds "/", so it is always exactly one path segment.
std::string percentEncodePathSegment(std::string_view text);

} // namespace mirel

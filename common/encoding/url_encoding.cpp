/*
 * Percent-encodes text for form bodies and for single URL path segments. Both walk the input byte
 * by byte, keep a byte when its class test allows it and otherwise append "%" and two upper-case
 * hex digits.
 */
#include "common/encoding/url_encoding.h"

namespace mirel {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void appendEscape(std::string& out, unsigned char byte)
{
    out.push_back('%');
    // Byte 0xC3 becomes "%C3".
    out.push_back(kHexDigits[byte >> 4]);
    out.push_back(kHexDigits[byte & 15]);
}

// Locale-free on purpose: isalnum would follow the C locale's idea of letters.
bool isAsciiAlphanumeric(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool keptInForm(unsigned char c)
{
    return isAsciiAlphanumeric(c) || c == '*' || c == '-' || c == '.' || c == '_';
}

bool escapedInPathSegment(unsigned char c)
{
    // On an unsigned char this one test covers controls, space, DEL and every non-ASCII byte.
    if (c <= 0x20 || c >= 0x7F)
        return true;
    switch (c) {
    case '"':
    case '#':
    case '%':
    case '/':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '`':
    case '{':
    case '}':
        return true;
    default:
        return false;
    }
}

} // namespace

std::string formEncode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        // Tested before keptInForm, and "+" itself is not kept, so it goes out as "%2B" and stays
        // distinct from a space.
        if (c == ' ')
            out.push_back('+');
        else if (keptInForm(c))
            out.push_back(static_cast<char>(c));
        else
            appendEscape(out, c);
    }
    return out;
}

std::string formEncodePairs(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    std::string out;
    for (const auto& [name, value] : pairs) {
        // A separator goes before every pair but the first; each pair adds at least "=", so even
        // an empty first pair counts.
        if (!out.empty())
            out.push_back('&');
        out += formEncode(name);
        out.push_back('=');
        out += formEncode(value);
    }
    return out;
}

std::string percentEncodePathSegment(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (escapedInPathSegment(c))
            appendEscape(out, c);
        else
            out.push_back(static_cast<char>(c));
    }
    return out;
}

} // namespace mirel

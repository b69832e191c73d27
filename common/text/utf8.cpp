/*
 * Decodes UTF-8 one scalar value at a time with ICU's header-only U8_NEXT macro, which needs no
 * library to be loaded. firstScalarValue and lastScalarValue feed trimming, counting and cutting;
 * an invalid byte decodes as -1 with a length of 1, which no white-space test accepts. The ICU
 * library itself comes from icuLibrary() only for non-ASCII text, in three places: grapheme
 * counting, full lower-casing and digits. Without it, counting falls back to scalar values,
 * lower-casing to ASCII, and digits to "0"-"9".
 */
#include "common/text/utf8.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <unicode/utf8.h>

#include "common/text/icu_library.h"

namespace mirel {

namespace {

// Length of the valid UTF-8 sequence at the start of `text`, or 0.
std::size_t validSequenceLength(std::string_view text)
{
    int32_t offset = 0;
    UChar32 c = 0;
    // A UTF-8 sequence is at most four bytes, so four bytes always decide validity. U8_NEXT sets c
    // negative for an invalid or cut-short sequence, e.g. "\xC3" alone.
    int32_t length = static_cast<int32_t>(std::min<std::size_t>(text.size(), 4));
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), offset, length, c);
    return c < 0 ? 0 : static_cast<std::size_t>(offset);
}

bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// `text` in UTF-16, each invalid sequence as U+FFFD; empty on failure.
std::u16string toUtf16(const IcuLibrary& icu, std::string_view text)
{
    // An n-byte sequence never yields more than n UTF-16 units (four bytes make two units), and a
    // replaced sequence yields one unit.
    std::u16string out(text.size(), u'\0'); // never more units than bytes
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    icu.fromUtf8(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
        static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return out;
}

// Trims with `drop` at both ends.
template <typename Drop>
std::string_view trimWith(std::string_view text, Drop drop)
{
    while (!text.empty()) {
        // Trimming stops at an invalid sequence, since -1 is never dropped: "x\xFF " loses only
        // its space.
        auto first = firstScalarValue(text);
        if (!drop(first.value))
            break;
        text.remove_prefix(first.length);
    }
    while (!text.empty()) {
        auto last = lastScalarValue(text);
        if (!drop(last.value))
            break;
        text.remove_suffix(last.length);
    }
    return text;
}

} // namespace

ScalarValue firstScalarValue(std::string_view text)
{
    std::size_t n = validSequenceLength(text);
    if (n == 0)
        return {};
    int32_t offset = 0;
    UChar32 c = 0;
    // Decodes again, now over exactly the n valid bytes, to get the value itself.
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), offset, static_cast<int32_t>(n), c);
    return {c, n};
}

ScalarValue lastScalarValue(std::string_view text)
{
    if (text.empty())
        return {};
    // The start of the last sequence: at most four bytes back, over
    // continuation bytes.
    std::size_t start = text.size() - 1;
    // Steps back over 10xxxxxx bytes, at most three, to find a sequence start. For "a\xC3\xA9", it
    // stops at index 1 and decodes two bytes.
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    auto last = firstScalarValue(text.substr(start));
    // The decoded sequence must end exactly at the text's end. For "\xC3\xA9\xA9", start is 0 and
    // decoding takes two bytes, so 0+2 != 3 and the stray last byte counts as one invalid byte.
    if (start + last.length != text.size())
        return {};
    return last;
}

// A fixed set, kept here so that the checks need no Unicode library.
bool isUnicodeWhiteSpace(std::int32_t c)
{
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        // The range 0x2000-0x200A covers the en/em spaces through the hair space; -1 from an
        // invalid sequence also lands here and is false.
        return c >= 0x2000 && c <= 0x200A;
    }
}

bool isHorizontalWhiteSpace(std::int32_t c)
{
    switch (c) {
    // Removes the line breaks from White_Space, leaving tab and the space separators.
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029:
        return false;
    default:
        return isUnicodeWhiteSpace(c);
    }
}

bool isDecimalDigit(std::int32_t c)
{
    // Answers ASCII without loading ICU; -1 from an invalid sequence also answers false here.
    if (c < 0x80)
        return c >= '0' && c <= '9';
    const IcuLibrary* icu = icuLibrary();
    return icu && icu->isDigit(c);
}

std::string_view trimHorizontalWhiteSpace(std::string_view text)
{
    return trimWith(text, isHorizontalWhiteSpace);
}

bool isValidUtf8(std::string_view text)
{
    while (!text.empty()) {
        std::size_t n = validSequenceLength(text);
        if (n == 0)
            return false;
        text.remove_prefix(n);
    }
    return true;
}

std::string replaceInvalidUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        std::size_t n = validSequenceLength(text);
        if (n == 0) {
            // U+FFFD in UTF-8, written once per byte that starts no valid sequence; "\xE2\x80"
            // (cut short) becomes two replacements.
            out.append("\xEF\xBF\xBD");
            text.remove_prefix(1);
            continue;
        }
        out.append(text.substr(0, n));
        text.remove_prefix(n);
    }
    return out;
}

std::size_t countCharacters(std::string_view text)
{
    // In ASCII every character stands alone but a CR LF pair.
    if (isAscii(text)) {
        std::size_t pairs = 0;
        // The search resumes after each pair, so "\r\r\n\n" counts one pair and gives 3, and
        // "\r\n\r\n" gives 2.
        for (std::size_t at = text.find("\r\n"); at != std::string_view::npos; at = text.find("\r\n", at + 2))
            ++pairs;
        return text.size() - pairs;
    }
    const IcuLibrary* icu = icuLibrary();
    if (!icu)
        return countScalarValues(text);
    std::u16string unicode = toUtf16(*icu, text);
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* breaks = icu->openBreaks(UBRK_CHARACTER, "", unicode.data(),
        static_cast<int32_t>(unicode.size()), &status);
    // An iterator that fails to open falls back to counting code points.
    if (U_FAILURE(status))
        return countScalarValues(text);
    std::size_t count = 0;
    // Each break after the start ends one cluster, so empty text counts 0.
    while (icu->nextBreak(breaks) != UBRK_DONE)
        ++count;
    icu->closeBreaks(breaks);
    return count;
}

bool isBlank(std::string_view text)
{
    int32_t offset = 0;
    const auto length = static_cast<int32_t>(text.size());
    while (offset < length) {
        UChar32 c = 0;
        // Invalid or cut-short sequences give a negative c, which is not white space, so " \xc2"
        // is not blank.
        U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), offset, length, c);
        if (!isUnicodeWhiteSpace(c))
            return false;
    }
    return true;
}

bool containsWhiteSpace(std::string_view text)
{
    while (!text.empty()) {
        auto [c, length] = firstScalarValue(text);
        if (isUnicodeWhiteSpace(c))
            return true;
        text.remove_prefix(length);
    }
    return false;
}

std::vector<std::string_view> splitAtWhiteSpace(std::string_view text)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        auto [c, length] = firstScalarValue(text.substr(at));
        if (isUnicodeWhiteSpace(c)) {
            // A run of white space pushes nothing between its characters, since start has already
            // moved past the previous one.
            if (at > start)
                pieces.push_back(text.substr(start, at - start));
            start = at + length;
        }
        at += length;
    }
    // Keeps the last piece when the text does not end in white space.
    if (at > start)
        pieces.push_back(text.substr(start, at - start));
    return pieces;
}

std::size_t countScalarValues(std::string_view text)
{
    std::size_t count = 0;
    while (!text.empty()) {
        // Invalid bytes step by one and count one each: "a\xFF\xFE" counts 3.
        text.remove_prefix(firstScalarValue(text).length);
        ++count;
    }
    return count;
}

std::string_view firstScalarValues(std::string_view text, std::size_t count)
{
    std::size_t end = 0;
    // Stops at `count` values or at the end of the text; ("\xF0\x9F\x98\x80x", 1) ends at byte 4.
    for (std::size_t taken = 0; taken < count && end < text.size(); ++taken)
        end += firstScalarValue(text.substr(end)).length;
    return text.substr(0, end);
}

std::string_view trimUnicodeWhiteSpace(std::string_view text)
{
    return trimWith(text, isUnicodeWhiteSpace);
}

std::string toLowerCaseFull(std::string_view text)
{
    // ASCII text never loads ICU.
    const IcuLibrary* icu = isAscii(text) ? nullptr : icuLibrary();
    if (!icu) {
        // ASCII maps to ASCII alone; without ICU nothing else is mapped.
        std::string out = replaceInvalidUtf8(text);
        std::transform(out.begin(), out.end(), out.begin(),
            [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        return out;
    }
    std::u16string unicode = toUtf16(*icu, text);
    // Full mappings may grow a text: measure first, then map.
    UErrorCode status = U_ZERO_ERROR;
    // Preflight with no buffer returns the needed length and sets an overflow status, hence the
    // reset before the real call.
    int32_t length = icu->toLower(nullptr, 0, unicode.data(), static_cast<int32_t>(unicode.size()), "", &status);
    std::u16string lower(static_cast<std::size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    icu->toLower(lower.data(), length, unicode.data(), static_cast<int32_t>(unicode.size()), "", &status);
    status = U_ZERO_ERROR;
    int32_t bytes = 0;
    // The same two-pass measure-then-write pattern as for the lower-case mapping, now for the
    // UTF-8 byte count.
    icu->toUtf8(nullptr, 0, &bytes, lower.data(), length, 0xFFFD, nullptr, &status);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    status = U_ZERO_ERROR;
    icu->toUtf8(out.data(), bytes, nullptr, lower.data(), length, 0xFFFD, nullptr, &status);
    return out;
}

} // namespace mirel

#include "common/text/utf8.h"

#include <memory>
#include <utility>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace mirel {

namespace {

// Length of the valid UTF-8 sequence at the start of `text`, or 0.
std::size_t validSequenceLength(std::string_view text)
{
    int32_t offset = 0;
    UChar32 c = 0;
    int32_t length = static_cast<int32_t>(std::min<std::size_t>(text.size(), 4));
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), offset, length, c);
    return c < 0 ? 0 : static_cast<std::size_t>(offset);
}

// The scalar value at the start of `text` and its length in bytes; an invalid
// sequence gives a negative value and a length of 1.
std::pair<UChar32, std::size_t> firstScalarValue(std::string_view text)
{
    std::size_t n = validSequenceLength(text);
    if (n == 0)
        return {-1, 1};
    int32_t offset = 0;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), offset, static_cast<int32_t>(n), c);
    return {c, n};
}

bool isWhiteSpace(UChar32 c)
{
    return c >= 0 && u_isUWhiteSpace(c);
}

} // namespace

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
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status))
        return static_cast<std::size_t>(unicode.countChar32());
    breaks->setText(unicode);
    std::size_t count = 0;
    breaks->first();
    while (breaks->next() != icu::BreakIterator::DONE)
        ++count;
    return count;
}

bool isBlank(std::string_view text)
{
    int32_t offset = 0;
    const auto length = static_cast<int32_t>(text.size());
    while (offset < length) {
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), offset, length, c);
        if (c < 0 || !u_isUWhiteSpace(c))
            return false;
    }
    return true;
}

bool containsWhiteSpace(std::string_view text)
{
    while (!text.empty()) {
        auto [c, length] = firstScalarValue(text);
        if (isWhiteSpace(c))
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
        if (isWhiteSpace(c)) {
            if (at > start)
                pieces.push_back(text.substr(start, at - start));
            start = at + length;
        }
        at += length;
    }
    if (at > start)
        pieces.push_back(text.substr(start, at - start));
    return pieces;
}

std::size_t countScalarValues(std::string_view text)
{
    std::size_t count = 0;
    while (!text.empty()) {
        text.remove_prefix(firstScalarValue(text).second);
        ++count;
    }
    return count;
}

std::string_view firstScalarValues(std::string_view text, std::size_t count)
{
    std::size_t end = 0;
    for (std::size_t taken = 0; taken < count && end < text.size(); ++taken)
        end += firstScalarValue(text.substr(end)).second;
    return text.substr(0, end);
}

std::string_view trimUnicodeWhiteSpace(std::string_view text)
{
    while (!text.empty()) {
        auto [c, length] = firstScalarValue(text);
        if (!isWhiteSpace(c))
            break;
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        // Step back to the start of the last sequence: at most four bytes,
        // skipping continuation bytes.
        std::size_t start = text.size() - 1;
        while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        auto [c, length] = firstScalarValue(text.substr(start));
        if (start + length != text.size() || !isWhiteSpace(c))
            break;
        text.remove_suffix(length);
    }
    return text;
}

std::string toLowerCaseFull(std::string_view text)
{
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

} // namespace mirel

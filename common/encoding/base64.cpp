/*
 * Encodes and strictly decodes base64 in the standard and URL-safe alphabets. Encoding packs each
 * three bytes into a 24-bit number and emits four 6-bit indices into the alphabet. Decoding looks
 * each character up in a compile-time table and rebuilds that number, refusing any character,
 * padding or leftover bit that a canonical encoding would not produce.
 */
#include "common/encoding/base64.h"

#include <algorithm>
#include <array>

namespace mirel {

namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(std::span<const std::uint8_t> bytes, std::string_view alphabet, bool pad)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // "foo" is 0x66 0x6F 0x6F, so n is 0x666F6F and the four indices are 25, 38, 61 and 47,
        // giving "Zm9v".
        std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out.push_back(alphabet[(n >> 18) & 63]);
        out.push_back(alphabet[(n >> 12) & 63]);
        out.push_back(alphabet[(n >> 6) & 63]);
        out.push_back(alphabet[n & 63]);
    }
    std::size_t rest = bytes.size() - i;
    // One trailing byte yields two characters: "f" gives indices 25 and 32, "Zg", then "==" when
    // padding.
    if (rest == 1) {
        std::uint32_t n = bytes[i] << 16;
        out.push_back(alphabet[(n >> 18) & 63]);
        out.push_back(alphabet[(n >> 12) & 63]);
        if (pad)
            out.append("==");
    } else if (rest == 2) {
        std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out.push_back(alphabet[(n >> 18) & 63]);
        out.push_back(alphabet[(n >> 12) & 63]);
        out.push_back(alphabet[(n >> 6) & 63]);
        if (pad)
            out.push_back('=');
    }
    return out;
}

constexpr std::array<std::int8_t, 256> decodeTable(std::string_view alphabet)
{
    // Every byte starts at -1, so "=", white space and the other alphabet's two symbols all decode
    // as invalid.
    std::array<std::int8_t, 256> table{};
    for (auto& v : table)
        v = -1;
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr auto kDecode = decodeTable(kStandard);
constexpr auto kUrlDecode = decodeTable(kUrl);

} // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes)
{
    return encode(bytes, kStandard, true);
}

std::string base64Encode(std::string_view bytes)
{
    return base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string base64UrlEncode(std::span<const std::uint8_t> bytes)
{
    return encode(bytes, kUrl, false);
}

std::optional<std::vector<std::uint8_t>> base64DecodeStrict(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int padding = 0;
        // Only the last group may carry "="; anywhere else "=" meets -1 in the table and the text
        // is refused.
        if (last && text[i + 3] == '=')
            padding = text[i + 2] == '=' ? 2 : 1;
        std::uint32_t n = 0;
        for (int k = 0; k < 4 - padding; ++k) {
            std::int8_t v = kDecode[static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)])];
            if (v < 0)
                return std::nullopt;
            // Character k sets bits 18-6k to 23-6k, so the first character lands in the top six of
            // the 24 bits.
            n |= static_cast<std::uint32_t>(v) << (18 - 6 * k);
        }
        // Bits below the last full byte must be zero, so every text has one decoding.
        if ((padding == 1 && (n & 0xFF)) || (padding == 2 && (n & 0xFFFF)))
            return std::nullopt;
        // Reached only with clean low bits: "Zh==" fails just above, since h (33) leaves a 1 bit
        // below the first byte.
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (padding < 2)
            out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (padding < 1)
            out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> base64UrlDecodeStrict(std::string_view text)
{
    // A lone last character carries 6 bits, not a byte.
    if (text.size() % 4 == 1)
        return std::nullopt;
    std::vector<std::uint8_t> out;
    // The +2 covers a final group of two or three characters, which yields one or two bytes.
    out.reserve(text.size() / 4 * 3 + 2);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        // Only the last group can be shorter than four; an empty text skips the loop and gives an
        // empty vector.
        std::size_t count = std::min<std::size_t>(4, text.size() - i);
        std::uint32_t n = 0;
        for (std::size_t k = 0; k < count; ++k) {
            std::int8_t v = kUrlDecode[static_cast<unsigned char>(text[i + k])];
            if (v < 0)
                return std::nullopt;
            n |= static_cast<std::uint32_t>(v) << (18 - 6 * k);
        }
        // Same rule as above: the bits past the last byte must be zero.
        if ((count == 2 && (n & 0xFFFF)) || (count == 3 && (n & 0xFF)))
            return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (count >= 3)
            out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (count == 4)
            out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

} // namespace mirel

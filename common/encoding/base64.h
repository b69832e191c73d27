#pragma once
// RFC 4648 base64. Decoding is strict: the standard alphabet, "=" padding to a
// multiple of four, zero pad bits, and nothing else (no line breaks, no
// white space).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirel {

std::string base64Encode(std::span<const std::uint8_t> bytes);
std::string base64Encode(std::string_view bytes);
// The URL-safe alphabet without padding.
std::string base64UrlEncode(std::span<const std::uint8_t> bytes);

std::optional<std::vector<std::uint8_t>> base64DecodeStrict(std::string_view text);

// The URL-safe alphabet ("-" and "_") without padding, equally strict: no
// "=", no other byte, no length that leaves a lone character, and the unused
// low bits of the last character zero.
std::optional<std::vector<std::uint8_t>> base64UrlDecodeStrict(std::string_view text);

} // namespace mirel

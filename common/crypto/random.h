#pragma once
// Cryptographic randomness.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace mirel {

// Aborts when the random source fails: for callers that have no way to say
// so, since no token or key made without it would be safe.
std::vector<std::uint8_t> randomBytes(std::size_t count);

// None when the random source fails (or `count` is beyond what it can give
// in one call), for callers that can tell the user instead.
std::optional<std::vector<std::uint8_t>> tryRandomBytes(std::size_t count);

// A random (version 4) UUID in upper-case text, 8-4-4-4-12 digits.
std::string randomUuidText();

} // namespace mirel

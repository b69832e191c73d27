#pragma once
// Cryptographic randomness.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mirel {

std::vector<std::uint8_t> randomBytes(std::size_t count);

// A random (version 4) UUID in upper-case text, 8-4-4-4-12 digits.
std::string randomUuidText();

} // namespace mirel

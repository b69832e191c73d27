#pragma once
// Ed25519 signature checks (RFC 8032) on OpenSSL.

#include <cstdint>
#include <span>
#include <string>

#include <tl/expected.hpp>

namespace mirel {

// True when `signature` is a valid Ed25519 signature of `message` under the
// raw 32-byte `publicKey`. A key or signature of the wrong size is simply
// not valid. Without libcrypto nothing can be checked: a failure naming the
// library, never a signature taken as valid.
[[nodiscard]] tl::expected<bool, std::string> verifyEd25519(std::span<const std::uint8_t> publicKey,
    std::span<const std::uint8_t> message,
    std::span<const std::uint8_t> signature);

} // namespace mirel

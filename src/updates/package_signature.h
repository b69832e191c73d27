#pragma once
// Signatures of update packages: an Ed25519 public key in the two-line key
// file form (a comment line, then base64 of "Ed", an 8-byte key id and the
// 32-byte key) and the matching four-line signature file (comment, base64 of
// the algorithm, key id and signature, trusted comment, base64 of the
// signature over signature and trusted comment). The algorithm is "Ed" (the
// package itself is signed) or "ED" (its BLAKE2b-512 digest is signed).

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace mirel_desktop_lib::updates {

struct PublicKey {
    std::array<std::uint8_t, 8> keyId{};
    std::array<std::uint8_t, 32> key{};
};

// Accepts the key file text, or that text in base64 (the form the key takes
// in a one-line setting).
[[nodiscard]] tl::expected<PublicKey, std::string> parse_public_key(std::string_view text);

// Checks `signatureText` (the signature file, or it in base64) for
// `package` under `key`; the failure says why in one sentence.
[[nodiscard]] tl::expected<void, std::string> verify_package_signature(
    std::string_view package, std::string_view signatureText, const PublicKey& key);

// The same check for the package in the open file `fd` (read from its
// start; `name` names it in a read failure). The package is never held in
// memory: its digest is computed piece by piece, and the older form that
// signs the package itself reads it through a mapping of the file.
[[nodiscard]] tl::expected<void, std::string> verify_package_file_signature(
    int fd, const std::filesystem::path& name, std::string_view signatureText, const PublicKey& key);

} // namespace mirel_desktop_lib::updates

#pragma once
// Message digests on OpenSSL, fed in pieces so that large files hash with
// flat memory. libcrypto loads at the first digest; without it there is no
// digest, and the failure says which library is missing.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace mirel {

enum class DigestAlgorithm { Sha256, Sha1, Blake2b512 };

class Digest {
public:
    // Fails with a sentence naming the library when libcrypto cannot be
    // loaded or cannot start the algorithm.
    [[nodiscard]] static tl::expected<Digest, std::string> create(DigestAlgorithm algorithm);
    ~Digest();
    Digest(Digest&&) noexcept;
    Digest& operator=(Digest&&) noexcept;

    void update(std::span<const std::uint8_t> bytes);
    void update(std::string_view bytes);
    // The digest; the object is spent afterwards.
    std::vector<std::uint8_t> finish();
    std::string finishHex();

private:
    struct State;
    explicit Digest(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

std::string toLowerHex(std::span<const std::uint8_t> bytes);
// Fails as Digest::create does.
[[nodiscard]] tl::expected<std::string, std::string> sha256Hex(std::string_view bytes);

// git's blob header: "blob ", the size in decimal and one zero byte. The
// blob id is the SHA-1 of this header followed by the content.
std::string gitBlobHeader(std::uint64_t size);

} // namespace mirel

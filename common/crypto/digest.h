#pragma once
// Message digests on OpenSSL, fed in pieces so that large files hash with
// flat memory.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirel {

enum class DigestAlgorithm { Sha256, Sha1, Blake2b512 };

class Digest {
public:
    explicit Digest(DigestAlgorithm algorithm);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void update(std::span<const std::uint8_t> bytes);
    void update(std::string_view bytes);
    // The digest; the object is spent afterwards.
    std::vector<std::uint8_t> finish();
    std::string finishHex();

private:
    struct State;
    std::unique_ptr<State> state_;
};

std::string toLowerHex(std::span<const std::uint8_t> bytes);
std::string sha256Hex(std::string_view bytes);

// git's blob header: "blob ", the size in decimal and one zero byte. The
// blob id is the SHA-1 of this header followed by the content.
std::string gitBlobHeader(std::uint64_t size);

} // namespace mirel

#include "common/crypto/digest.h"

#include <stdexcept>

#include <openssl/evp.h>

namespace mirel {

struct Digest::State {
    EVP_MD_CTX* context = nullptr;
    ~State() { EVP_MD_CTX_free(context); }
};

Digest::Digest(DigestAlgorithm algorithm)
    : state_(std::make_unique<State>())
{
    state_->context = EVP_MD_CTX_new();
    const EVP_MD* md = algorithm == DigestAlgorithm::Sha256 ? EVP_sha256()
        : algorithm == DigestAlgorithm::Sha1                 ? EVP_sha1()
                                                             : EVP_blake2b512();
    // Allocation failure here leaves nothing sensible to hash with.
    if (!state_->context || EVP_DigestInit_ex(state_->context, md, nullptr) != 1)
        throw std::bad_alloc();
}

Digest::~Digest() = default;

void Digest::update(std::span<const std::uint8_t> bytes)
{
    EVP_DigestUpdate(state_->context, bytes.data(), bytes.size());
}

void Digest::update(std::string_view bytes)
{
    EVP_DigestUpdate(state_->context, bytes.data(), bytes.size());
}

std::vector<std::uint8_t> Digest::finish()
{
    std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    EVP_DigestFinal_ex(state_->context, out.data(), &length);
    out.resize(length);
    return out;
}

std::string Digest::finishHex()
{
    return toLowerHex(finish());
}

std::string toLowerHex(std::span<const std::uint8_t> bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

std::string sha256Hex(std::string_view bytes)
{
    Digest digest(DigestAlgorithm::Sha256);
    digest.update(bytes);
    return digest.finishHex();
}

std::string gitBlobHeader(std::uint64_t size)
{
    std::string header = "blob " + std::to_string(size);
    header.push_back('\0');
    return header;
}

} // namespace mirel

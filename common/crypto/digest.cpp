#include "common/crypto/digest.h"

#include <stdexcept>

#include "common/crypto/crypto_library.h"

namespace mirel {

struct Digest::State {
    const CryptoLibrary* evp = nullptr;
    EVP_MD_CTX* context = nullptr;
    ~State()
    {
        if (context)
            evp->MD_CTX_free(context);
    }
};

Digest::Digest(DigestAlgorithm algorithm)
    : state_(std::make_unique<State>())
{
    auto evp = cryptoLibrary();
    // Without the library there is nothing to hash with; no caller can go
    // on as if a file had been checked.
    if (!evp)
        throw std::runtime_error(evp.error());
    state_->evp = *evp;
    state_->context = state_->evp->MD_CTX_new();
    const EVP_MD* md = algorithm == DigestAlgorithm::Sha256 ? state_->evp->sha256()
        : algorithm == DigestAlgorithm::Sha1                 ? state_->evp->sha1()
                                                             : state_->evp->blake2b512();
    // Allocation failure here leaves nothing sensible to hash with.
    if (!state_->context || state_->evp->DigestInit_ex(state_->context, md, nullptr) != 1)
        throw std::bad_alloc();
}

Digest::~Digest() = default;

void Digest::update(std::span<const std::uint8_t> bytes)
{
    state_->evp->DigestUpdate(state_->context, bytes.data(), bytes.size());
}

void Digest::update(std::string_view bytes)
{
    state_->evp->DigestUpdate(state_->context, bytes.data(), bytes.size());
}

std::vector<std::uint8_t> Digest::finish()
{
    std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    state_->evp->DigestFinal_ex(state_->context, out.data(), &length);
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

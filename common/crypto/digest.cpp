/*
 * Wraps one EVP digest context per Digest object. create loads the crypto library, picks the
 * algorithm and starts the context; update then feeds bytes in any number of pieces, and finish or
 * finishHex reads the result once. The context lives in a State that frees it through the same
 * library table it came from.
 */
#include "common/crypto/digest.h"

#include "common/crypto/crypto_library.h"

namespace mirel {

struct Digest::State {
    const CryptoLibrary* evp = nullptr;
    EVP_MD_CTX* context = nullptr;
    // Frees through the stored table; a null context, left when MD_CTX_new fails, is skipped.
    ~State()
    {
        if (context)
            evp->MD_CTX_free(context);
    }
};

tl::expected<Digest, std::string> Digest::create(DigestAlgorithm algorithm)
{
    auto evp = cryptoLibrary();
    // Without the library there is nothing to hash with: no caller may go
    // on as if a file had been checked.
    if (!evp)
        return tl::make_unexpected(evp.error());
    auto state = std::make_unique<State>();
    state->evp = *evp;
    state->context = state->evp->MD_CTX_new();
    // Any algorithm other than Sha256 or Sha1 falls through to BLAKE2b-512.
    const EVP_MD* md = algorithm == DigestAlgorithm::Sha256 ? state->evp->sha256()
        : algorithm == DigestAlgorithm::Sha1                 ? state->evp->sha1()
                                                             : state->evp->blake2b512();
    // On this path state is destroyed, so a context already made is freed by ~State.
    if (!state->context || !md || state->evp->DigestInit_ex(state->context, md, nullptr) != 1)
        return tl::make_unexpected(std::string(kCryptoLibraryName) + " could not start a digest.");
    return Digest(std::move(state));
}

Digest::Digest(std::unique_ptr<State> state)
    : state_(std::move(state))
{
}

Digest::~Digest() = default;
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;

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
    // Sized for the largest digest, then cut to what was written: SHA-256 sets length to 32, so 32
    // bytes remain and finishHex gives 64 characters.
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
        // High nibble first: 0xA7 gives 'a' then '7'.
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

tl::expected<std::string, std::string> sha256Hex(std::string_view bytes)
{
    return Digest::create(DigestAlgorithm::Sha256).map([&](Digest digest) {
        digest.update(bytes);
        return digest.finishHex();
    });
}

std::string gitBlobHeader(std::uint64_t size)
{
    std::string header = "blob " + std::to_string(size);
    // Appended on its own because a "\0" literal joined with + reads as an empty C string; size 5
    // gives "blob 5" plus the zero byte, seven bytes in all.
    header.push_back('\0');
    return header;
}

} // namespace mirel

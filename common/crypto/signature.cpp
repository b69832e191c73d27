/*
 * Checks one Ed25519 signature with the crypto library's one-shot verify: sizes first, then a key
 * object from the raw bytes, then a verify context on that key.
 */
#include "common/crypto/signature.h"

#include <memory>

#include "common/crypto/crypto_library.h"

namespace mirel {

tl::expected<bool, std::string> verifyEd25519(std::span<const std::uint8_t> publicKey,
    std::span<const std::uint8_t> message,
    std::span<const std::uint8_t> signature)
{
    // Checked before loading the library, so wrong sizes give false even when libcrypto is absent.
    if (publicKey.size() != 32 || signature.size() != 64)
        return false;
    auto loaded = cryptoLibrary();
    if (!loaded)
        return tl::make_unexpected(loaded.error());
    const CryptoLibrary& evp = **loaded;
    std::unique_ptr<EVP_PKEY, decltype(evp.PKEY_free)> key(
        evp.PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()), evp.PKEY_free);
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(evp.MD_CTX_free)> context(evp.MD_CTX_new(), evp.MD_CTX_free);
    // No digest is named, since Ed25519 hashes the message itself inside DigestVerify.
    if (!context || evp.DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return evp.DigestVerify(context.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

} // namespace mirel

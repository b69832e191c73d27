#include "common/crypto/crypto_library.h"

#include "common/system/shared_library.h"

namespace mirel {

namespace {

[[nodiscard]] tl::expected<CryptoLibrary, std::string> load()
{
    auto library = openSharedLibrary(kCryptoLibraryName);
    if (!library)
        return tl::make_unexpected(library.error());
    CryptoLibrary evp;
    for (const auto& found : {
             findSymbol(*library, "EVP_MD_CTX_new", evp.MD_CTX_new),
             findSymbol(*library, "EVP_MD_CTX_free", evp.MD_CTX_free),
             findSymbol(*library, "EVP_sha256", evp.sha256),
             findSymbol(*library, "EVP_sha1", evp.sha1),
             findSymbol(*library, "EVP_blake2b512", evp.blake2b512),
             findSymbol(*library, "EVP_DigestInit_ex", evp.DigestInit_ex),
             findSymbol(*library, "EVP_DigestUpdate", evp.DigestUpdate),
             findSymbol(*library, "EVP_DigestFinal_ex", evp.DigestFinal_ex),
             findSymbol(*library, "EVP_PKEY_new_raw_public_key", evp.PKEY_new_raw_public_key),
             findSymbol(*library, "EVP_PKEY_free", evp.PKEY_free),
             findSymbol(*library, "EVP_DigestVerifyInit", evp.DigestVerifyInit),
             findSymbol(*library, "EVP_DigestVerify", evp.DigestVerify),
         }) {
        if (!found)
            return tl::make_unexpected("Could not load " + std::string(kCryptoLibraryName) + ": " + found.error());
    }
    return evp;
}

} // namespace

tl::expected<const CryptoLibrary*, std::string> cryptoLibrary()
{
    // Loaded by the first caller; the others wait for it.
    static const tl::expected<CryptoLibrary, std::string> loaded = load();
    if (!loaded)
        return tl::make_unexpected(loaded.error());
    return &*loaded;
}

} // namespace mirel

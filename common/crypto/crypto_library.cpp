/*
 * Resolves each libcrypto function that the digest and signature code uses, by name, into one
 * table, once per process.
 */
#include "common/crypto/crypto_library.h"

#include "common/system/shared_library.h"

namespace mirel {

tl::expected<const CryptoLibrary*, std::string> cryptoLibrary()
{
    // The function-local static is initialized once even when first callers race, and its result,
    // success or failure, serves every later call.
    static const auto loaded = loadFunctionTable<CryptoLibrary>(kCryptoLibraryName, [](auto& find, CryptoLibrary& evp) {
        find("EVP_MD_CTX_new", evp.MD_CTX_new);
        find("EVP_MD_CTX_free", evp.MD_CTX_free);
        find("EVP_sha256", evp.sha256);
        find("EVP_sha1", evp.sha1);
        find("EVP_blake2b512", evp.blake2b512);
        find("EVP_DigestInit_ex", evp.DigestInit_ex);
        find("EVP_DigestUpdate", evp.DigestUpdate);
        find("EVP_DigestFinal_ex", evp.DigestFinal_ex);
        find("EVP_PKEY_new_raw_public_key", evp.PKEY_new_raw_public_key);
        find("EVP_PKEY_free", evp.PKEY_free);
        find("EVP_DigestVerifyInit", evp.DigestVerifyInit);
        find("EVP_DigestVerify", evp.DigestVerify);
    });
    return loadedTable(loaded);
}

} // namespace mirel

#pragma once
// libcrypto, loaded at the first digest or signature check: most runs of
// our programs never hash anything, and linking it costs every start its
// relocation (common/system/shared_library.h). The header gives the types;
// calls go through this table.

#include <string>

#include <openssl/evp.h>
#include <tl/expected.hpp>

namespace mirel {

inline constexpr const char* kCryptoLibraryName = "libcrypto.so.3";

struct CryptoLibrary {
    decltype(&::EVP_MD_CTX_new) MD_CTX_new = nullptr;
    decltype(&::EVP_MD_CTX_free) MD_CTX_free = nullptr;
    decltype(&::EVP_sha256) sha256 = nullptr;
    decltype(&::EVP_sha1) sha1 = nullptr;
    decltype(&::EVP_blake2b512) blake2b512 = nullptr;
    decltype(&::EVP_DigestInit_ex) DigestInit_ex = nullptr;
    decltype(&::EVP_DigestUpdate) DigestUpdate = nullptr;
    decltype(&::EVP_DigestFinal_ex) DigestFinal_ex = nullptr;
    decltype(&::EVP_PKEY_new_raw_public_key) PKEY_new_raw_public_key = nullptr;
    decltype(&::EVP_PKEY_free) PKEY_free = nullptr;
    decltype(&::EVP_DigestVerifyInit) DigestVerifyInit = nullptr;
    decltype(&::EVP_DigestVerify) DigestVerify = nullptr;
};

// The loaded library; the same failure sentence on every call when it
// cannot be loaded.
[[nodiscard]] tl::expected<const CryptoLibrary*, std::string> cryptoLibrary();

} // namespace mirel

/*
 * Makes an Ed25519 key pair with OpenSSL's EVP interface on construction and frees it on
 * destruction. The object alone owns key_, and copying is deleted. Reading the public key and
 * signing both use that one key, and any OpenSSL failure ends the process through fail instead of
 * returning a value.
 */
#include "tests/support/test_signing_key.h"

#include <cstdio>
#include <cstdlib>

#include <openssl/evp.h>

#include "common/encoding/base64.h"

namespace mirel::testing {

namespace {

[[noreturn]] void fail(const char* what)
{
    // A test key that cannot be made leaves nothing meaningful to test.
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

} // namespace

TestSigningKey::TestSigningKey()
{
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
    // EVP_PKEY_keygen allocates the key into key_. The context is freed on leaving either way.
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &key_) != 1)
        fail("could not make an Ed25519 test key");
}

TestSigningKey::~TestSigningKey()
{
    EVP_PKEY_free(key_);
}

std::array<std::uint8_t, 32> TestSigningKey::publicKey() const
{
    std::array<std::uint8_t, 32> raw{};
    std::size_t length = raw.size();
    // length goes in as the buffer's size and comes back as the bytes written; anything but 32
    // counts as a failure.
    if (EVP_PKEY_get_raw_public_key(key_, raw.data(), &length) != 1 || length != raw.size())
        fail("could not read the Ed25519 test public key");
    return raw;
}

std::string TestSigningKey::publicKeyBase64() const
{
    auto raw = publicKey();
    return base64Encode(std::span<const std::uint8_t>(raw));
}

std::string TestSigningKey::sign(std::string_view message) const
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::string signature(64, '\0');
    std::size_t length = signature.size();
    // Ed25519 signs the whole message in one pass, so no digest is named (nullptr) and the
    // one-shot EVP_DigestSign is used. 64 bytes is the fixed signature size, and any other length
    // fails.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_) != 1
        || EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
               reinterpret_cast<const unsigned char*>(message.data()), message.size())
            != 1
        || length != 64)
        fail("could not sign with the Ed25519 test key");
    return signature;
}

} // namespace mirel::testing

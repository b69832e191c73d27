#pragma once
// An Ed25519 key pair made fresh for each test run, so that no private key
// ever sits in the repository.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;

namespace mirel::testing {

class TestSigningKey {
public:
    TestSigningKey();
    ~TestSigningKey();
    TestSigningKey(const TestSigningKey&) = delete;
    TestSigningKey& operator=(const TestSigningKey&) = delete;

    // The raw 32-byte public key, and the same in standard base64.
    std::array<std::uint8_t, 32> publicKey() const;
    std::string publicKeyBase64() const;
    // The raw 64-byte signature of `message`.
    std::string sign(std::string_view message) const;

private:
    EVP_PKEY* key_ = nullptr;
};

} // namespace mirel::testing

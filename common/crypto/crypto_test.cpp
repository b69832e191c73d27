/*
 * Checks digests against known vectors, and that input fed in pieces hashes the same as the whole.
 * Checks that Ed25519 verification accepts one known signature and rejects altered messages,
 * altered signatures and short inputs. Checks that the random source reports failure and that it
 * forms version-4 UUID text.
 */
#include <gtest/gtest.h>

#include "common/crypto/digest.h"
#include "common/crypto/random.h"
#include "common/crypto/signature.h"
#include "common/encoding/base64.h"

namespace mirel {
namespace {

TEST(Digest, KnownVectors)
{
    EXPECT_EQ(sha256Hex("abc").value(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    auto sha1 = Digest::create(DigestAlgorithm::Sha1).value();
    sha1.update(std::string_view("abc"));
    EXPECT_EQ(sha1.finishHex(), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // RFC 7693, appendix A.
    auto blake2b = Digest::create(DigestAlgorithm::Blake2b512).value();
    blake2b.update(std::string_view("abc"));
    EXPECT_EQ(blake2b.finishHex(),
        "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
        "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923");
}

TEST(Digest, GitBlobIdOfAbc)
{
    auto blob = Digest::create(DigestAlgorithm::Sha1).value();
    // Git names a blob by the SHA-1 of a header carrying the content length, followed by the
    // content; 3 is the length of "abc".
    blob.update(gitBlobHeader(3));
    blob.update(std::string_view("abc"));
    EXPECT_EQ(blob.finishHex(), "f2ba8f84ab5c1bce84a7b441cb1959cfc7093b7f");
}

TEST(Digest, PiecesEqualWhole)
{
    auto pieces = Digest::create(DigestAlgorithm::Sha256).value();
    pieces.update(std::string_view("hello "));
    pieces.update(std::string_view("world"));
    EXPECT_EQ(pieces.finishHex(), sha256Hex("hello world").value());
}

// RFC 8032, section 7.1, test 2.
TEST(Ed25519, RfcVectorAndTampering)
{
    auto key = *base64DecodeStrict("PUAXw+hDiVqStwqnTRt+vJyYLM8uxJaMwM1V8Sr0Zgw=");
    std::vector<std::uint8_t> message{0x72};
    auto signature = *base64DecodeStrict(
        "kqAJqfDUyrhyDoILX2QlQKKye1QWUD+Ps3YiI+vbadoIWsHkPhWZbkWPNhPQ8R2MOHsurrQwKu6wDSkWErsMAA==");
    EXPECT_EQ(verifyEd25519(key, message, signature), true);

    std::vector<std::uint8_t> other{0x73};
    EXPECT_EQ(verifyEd25519(key, other, signature), false);
    auto badSignature = signature;
    badSignature[10] ^= 1;
    EXPECT_EQ(verifyEd25519(key, message, badSignature), false);
    // A 31-byte key and a 63-byte signature, each one byte short of Ed25519's sizes, must give
    // false.
    EXPECT_EQ(verifyEd25519(std::span(key).first(31), message, signature), false);
    EXPECT_EQ(verifyEd25519(key, message, std::span(signature).first(63)), false);
}

TEST(Random, FailableSourceSaysSoInsteadOfAborting)
{
    auto a = tryRandomBytes(32);
    auto b = tryRandomBytes(32);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 32u);
    // Two equal 32-byte draws are vanishingly unlikely, so equality would mean the source is not
    // random.
    EXPECT_NE(*a, *b);
    // More than one draw of the source can give is a failure, not a crash.
    EXPECT_FALSE(tryRandomBytes(std::size_t(1) << 40));
}

TEST(Random, UuidTextShape)
{
    std::string a = randomUuidText();
    std::string b = randomUuidText();
    EXPECT_NE(a, b);
    ASSERT_EQ(a.size(), 36u);
    for (std::size_t i : {8u, 13u, 18u, 23u})
        EXPECT_EQ(a[i], '-');
    // Index 14 is the first digit of the third group, the version field, which a random UUID sets
    // to 4.
    EXPECT_EQ(a[14], '4');
    // Letters must be upper case; lower-case hex fails.
    for (char c : a)
        EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << a;
}

} // namespace
} // namespace mirel

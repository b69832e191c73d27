/*
 * Tests the strict base64 decoders on RFC 4648's vectors and on texts each decoder must refuse,
 * and checks how the URL alphabet maps bytes.
 */
#include <gtest/gtest.h>

#include "common/encoding/base64.h"

namespace mirel {
namespace {

std::string decodedText(std::string_view encoded)
{
    auto bytes = base64DecodeStrict(encoded);
    // The marker equals none of the expected plain texts here, so a refused decode always fails
    // the comparison.
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<invalid>";
}

TEST(Base64, RoundTripsRfcVectors)
{
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}};
    for (auto [plain, encoded] : vectors) {
        EXPECT_EQ(base64Encode(std::string_view(plain)), encoded);
        EXPECT_EQ(decodedText(encoded), plain);
    }
}

TEST(Base64, StrictDecodingRefusesEverythingElse)
{
    // Each breaks one rule: "Zg" is not a multiple of four, "Zm9=" leaves bits set below its last
    // byte, and "=Zm9" and "Zg==Zg==" put "=" where only a letter may stand.
    for (const char* bad : {"Zg", "Zg=", "Zm9v\n", "Zm9 v", "Zm9vYg", "Zh==", "Zm9=", "Zm8", "Z===", "=Zm9",
             "Zm-v", "Zm_v", "Zg==Zg==", "Zm9vYg=\n="}) {
        EXPECT_FALSE(base64DecodeStrict(bad).has_value()) << bad;
    }
}

TEST(Base64, UrlAlphabetWithoutPadding)
{
    std::vector<std::uint8_t> bytes{0xfb, 0xff};
    // 0xFB 0xFF makes n = 0xFBFF00, with indices 62, 63 and 60, which the URL alphabet writes as
    // "-_8".
    EXPECT_EQ(base64UrlEncode(bytes), "-_8");
    EXPECT_EQ(base64Encode(bytes), "+/8=");
}

TEST(Base64, StrictUrlDecoding)
{
    const std::pair<const char*, const char*> accepted[] = {
        {"", ""}, {"Zg", "f"}, {"Zm8", "fo"}, {"Zm9v", "foo"}, {"Zm9vYg", "foob"}, {"-_8", "\xfb\xff"}};
    for (auto [encoded, plain] : accepted) {
        auto bytes = base64UrlDecodeStrict(encoded);
        ASSERT_TRUE(bytes) << encoded;
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), plain) << encoded;
    }
    // Padding, the standard alphabet, a lone character, non-zero unused
    // bits, white space.
    for (const char* bad : {"Zg==", "Zm8=", "+/8", "Z", "Zm9vY", "Zh", "Zm9", "-_9", "Zm 9v", "Zm9v\n"}) {
        EXPECT_FALSE(base64UrlDecodeStrict(bad).has_value()) << bad;
    }
}

} // namespace
} // namespace mirel

// The generated asset header as mirel-desktop compiles it in: every asset
// decompresses to its recorded size and digest, and the script hash is the
// one of the bundle the page document loads.

#include <array>
#include <string>
#include <string_view>

#include <brotli/decode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "controller_assets.h"

namespace {

using mirel::controller_assets::Asset;
using mirel::controller_assets::kAssets;
using mirel::controller_assets::kScriptHashes;

// Decompresses into a buffer sized from the recorded size; any result but success fails the
// expectation and names the asset.
std::string decompress(const Asset& asset) {
    std::string out(asset.size, '\0');
    size_t size = out.size();
    const auto result = BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &size,
        reinterpret_cast<uint8_t*>(out.data()));
    EXPECT_EQ(result, BROTLI_DECODER_RESULT_SUCCESS) << asset.path;
    // size now holds the bytes written, so the caller's size check compares that count with
    // asset.size.
    out.resize(size);
    return out;
}

std::array<unsigned char, 32> sha256(std::string_view bytes) {
    std::array<unsigned char, 32> digest{};
    unsigned int length = 0;
    // SHA-256 fills all 32 bytes; the reported length is not used.
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

std::string hex(const std::array<unsigned char, 32>& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char byte : digest) {
        // High nibble first, in lower case, giving 64 characters for 32 bytes.
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0xf];
    }
    return out;
}

std::string base64(const std::array<unsigned char, 32>& digest) {
    // 32 bytes need 4*((32+2)/3) = 44 characters, plus one for the terminating NUL that
    // EVP_EncodeBlock writes.
    std::string out(4 * ((digest.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest.data(), digest.size());
    // Trims to the 44 characters returned, which drops the NUL and keeps the '=' padding.
    out.resize(static_cast<size_t>(length));
    return out;
}

// Linear search over the asset table; returns nullptr when no path matches.
const Asset* find(std::string_view path) {
    for (const Asset& asset : kAssets) {
        if (asset.path == path) return &asset;
    }
    return nullptr;
}

TEST(ControllerAssets, EachAssetDecompressesToItsRecordedSizeAndDigest) {
    for (const Asset& asset : kAssets) {
        SCOPED_TRACE(std::string(asset.path));
        const std::string bytes = decompress(asset);
        EXPECT_EQ(bytes.size(), asset.size);
        EXPECT_EQ(hex(sha256(bytes)), asset.sha256);
        // Every asset path must be rooted at "/".
        EXPECT_TRUE(asset.path.starts_with("/"));
    }
}

TEST(ControllerAssets, ThePageLoadsTheOneBundleWhoseHashThePolicyCarries) {
    const Asset* page = find("/index.html");
    ASSERT_NE(page, nullptr);
    // No favicon is bundled.
    EXPECT_EQ(find("/favicon.ico"), nullptr);
    const std::string html = decompress(*page);

    // Exactly one script hash is expected.
    ASSERT_EQ(kScriptHashes.size(), 1u);
    int scripts = 0;
    for (const Asset& asset : kAssets) {
        if (!asset.path.ends_with(".js")) continue;
        ++scripts;
        // The page must name each script by its exact path in a src attribute.
        EXPECT_NE(html.find("src=\"" + std::string(asset.path) + "\""), std::string::npos) << html;
        // The hash entry must be the quoted 'sha256-' form of the base64 SHA-256 of the
        // decompressed script.
        EXPECT_EQ(kScriptHashes[0], "'sha256-" + base64(sha256(decompress(asset))) + "'");
    }
    // With one hash, exactly one script asset ties that hash to the bundle the page loads.
    EXPECT_EQ(scripts, 1);
}

} // namespace

#include "src/updates/package_signature.h"

#include <algorithm>
#include <vector>

#include <openssl/evp.h>

#include "common/crypto/signature.h"
#include "common/encoding/base64.h"

namespace mirel::updates {

namespace {

std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> out;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        out.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    while (!out.empty() && out.back().empty())
        out.pop_back();
    return out;
}

// The text itself when it looks like a key or signature file, else its
// base64 decoding.
std::string unwrap(std::string_view text)
{
    if (text.starts_with("untrusted comment:"))
        return std::string(text);
    std::string compact;
    for (char c : text) {
        if (c != '\n' && c != '\r' && c != ' ')
            compact.push_back(c);
    }
    if (auto decoded = base64DecodeStrict(compact))
        return std::string(decoded->begin(), decoded->end());
    return std::string(text);
}

std::vector<std::uint8_t> blake2b512(std::string_view data)
{
    std::vector<std::uint8_t> digest(64);
    unsigned int length = 0;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context && EVP_DigestInit_ex(context, EVP_blake2b512(), nullptr) == 1
        && EVP_DigestUpdate(context, data.data(), data.size()) == 1)
        EVP_DigestFinal_ex(context, digest.data(), &length);
    EVP_MD_CTX_free(context);
    digest.resize(length);
    return digest;
}

std::span<const std::uint8_t> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

tl::expected<PublicKey, std::string> parsePublicKey(std::string_view text)
{
    std::string file = unwrap(text);
    auto fileLines = lines(file);
    if (fileLines.size() != 2 || !fileLines[0].starts_with("untrusted comment:"))
        return tl::make_unexpected(std::string("The update public key is not a valid key file."));
    auto decoded = base64DecodeStrict(fileLines[1]);
    if (!decoded || decoded->size() != 42 || (*decoded)[0] != 'E' || (*decoded)[1] != 'd')
        return tl::make_unexpected(std::string("The update public key is not a valid Ed25519 key."));
    PublicKey key;
    std::copy_n(decoded->begin() + 2, 8, key.keyId.begin());
    std::copy_n(decoded->begin() + 10, 32, key.key.begin());
    return key;
}

tl::expected<void, std::string> verifyPackageSignature(
    std::string_view package, std::string_view signatureText, const PublicKey& key)
{
    std::string file = unwrap(signatureText);
    auto fileLines = lines(file);
    if (fileLines.size() != 4 || !fileLines[0].starts_with("untrusted comment:")
        || !fileLines[2].starts_with("trusted comment: "))
        return tl::make_unexpected(std::string("The signature is not a valid signature file."));
    auto signature = base64DecodeStrict(fileLines[1]);
    auto globalSignature = base64DecodeStrict(fileLines[3]);
    if (!signature || signature->size() != 74 || !globalSignature || globalSignature->size() != 64)
        return tl::make_unexpected(std::string("The signature is not a valid signature file."));
    std::string_view algorithm(reinterpret_cast<const char*>(signature->data()), 2);
    if (algorithm != "Ed" && algorithm != "ED")
        return tl::make_unexpected(std::string("The signature uses an unknown algorithm."));
    if (!std::equal(key.keyId.begin(), key.keyId.end(), signature->begin() + 2))
        return tl::make_unexpected(std::string("The package was signed with another key."));

    std::span<const std::uint8_t> packageSignature(signature->data() + 10, 64);
    bool valid = algorithm == "ED" ? verifyEd25519(key.key, blake2b512(package), packageSignature)
                                   : verifyEd25519(key.key, bytesOf(package), packageSignature);
    if (!valid)
        return tl::make_unexpected(std::string("The package signature is invalid."));

    // The trusted comment is signed together with the package signature.
    std::string_view trustedComment = fileLines[2].substr(std::string_view("trusted comment: ").size());
    std::vector<std::uint8_t> globalMessage(packageSignature.begin(), packageSignature.end());
    globalMessage.insert(globalMessage.end(), trustedComment.begin(), trustedComment.end());
    if (!verifyEd25519(key.key, globalMessage, *globalSignature))
        return tl::make_unexpected(std::string("The signature's trusted comment is invalid."));
    return {};
}

} // namespace mirel::updates

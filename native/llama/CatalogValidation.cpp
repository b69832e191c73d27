/*
 * Checks a fetched catalog envelope in a fixed order and stops at the first failure: size,
 * envelope form, strict base64 of payload, signature and key, Ed25519 verification, payload
 * decoding, versions, then the model list. The list is judged by count and duplicate ids before
 * any model's fields. Each model's fields are then checked by helpers that test ASCII character
 * sets directly.
 */
#include "native/llama/CatalogValidation.h"

#include <set>
#include <string_view>

#include "common/crypto/signature.h"
#include "common/encoding/base64.h"
#include "common/text/utf8.h"
#include "native/llama/Sentences.h"

namespace mirel::llama::CatalogValidation {

namespace {

bool isAsciiAlnum(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Every character a letter, digit or one of `extra`; at least one character.
bool allOf(std::string_view text, std::string_view extra)
{
    if (text.empty())
        return false;
    for (char c : text) {
        if (!isAsciiAlnum(c) && extra.find(c) == std::string_view::npos)
            return false;
    }
    return true;
}

// Needs exactly `digits` characters, each 0-9 or a-f, so upper-case hex fails.
bool isLowerHex(std::string_view text, std::size_t digits)
{
    if (text.size() != digits)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// ^[A-Za-z0-9_-]+/[A-Za-z0-9_.-]+$
bool isValidId(std::string_view id)
{
    // Only the first slash splits the id. A second slash falls into the name part, where '/' is
    // not allowed, so "acme/tiny/x" fails.
    std::size_t slash = id.find('/');
    if (slash == std::string_view::npos)
        return false;
    return allOf(id.substr(0, slash), "_-") && allOf(id.substr(slash + 1), "_.-");
}

// ^[A-Za-z0-9_-][A-Za-z0-9_.-]*\.gguf$
bool isValidFilePath(std::string_view path)
{
    // The size check needs at least one character before ".gguf", so ".gguf" alone fails. The
    // first character may not be a dot, and a slash is allowed nowhere.
    if (!path.ends_with(".gguf") || path.size() < 6)
        return false;
    return allOf(path.substr(0, 1), "_-") && allOf(path.substr(1), "_.-");
}

bool inRange(std::int64_t value, std::int64_t low, std::int64_t high)
{
    return value >= low && value <= high;
}

bool fileIsValid(const ModelFile& file)
{
    // The hash length follows its kind: 64 digits when sha256 is set, otherwise 40. Size must lie
    // between 1 byte and 199,999,999,999.
    return isValidFilePath(file.path) && file.path.find("..") == std::string::npos
        && inRange(file.size, 1, 199'999'999'999) && isLowerHex(file.hash, file.sha256 ? 64 : 40);
}

bool modelIsValid(const Model& model)
{
    if (!isValidId(model.id) || model.id.find("--") != std::string::npos)
        return false;
    if (!isLowerHex(model.revision, 40))
        return false;
    if (countCharacters(model.name) > 120 || countCharacters(model.description) > 2000)
        return false;
    if (!inRange(model.minimumMemoryGB, 8, 1024))
        return false;
    if (model.maxContext && !inRange(*model.maxContext, 4096, 65536))
        return false;
    if (model.files.empty() || model.files.size() > 8)
        return false;
    // Paths must be unique within one model. The set views the model's own strings, which outlive
    // the loop.
    std::set<std::string_view> paths;
    std::int64_t total = 0; // at most 8 files below 2e11 each: no overflow
    bool hasWeights = false;
    for (const auto& file : model.files) {
        if (!paths.insert(file.path).second || !fileIsValid(file))
            return false;
        total += file.size;
        // At least one file must not start with "mmproj", so a model made only of projector files
        // fails.
        hasWeights = hasWeights || !file.path.starts_with("mmproj");
    }
    // downloadBytes must equal the exact sum of the file sizes. One 100-byte file needs 100, and
    // 101 fails.
    if (total != model.downloadBytes || !hasWeights)
        return false;
    for (const auto& capability : model.capabilitiesOrDefault()) {
        if (capability != "chat" && capability != "speech" && capability != "transcribe" && capability != "vision")
            return false;
    }
    // The recommended memory, given or defaulted, must lie between the model's minimum and 1024.
    std::int64_t recommended = model.recommendedMemoryOrDefault();
    if (recommended < model.minimumMemoryGB || recommended > 1024)
        return false;
    if (model.minimumCPUCores && !inRange(*model.minimumCPUCores, 1, 256))
        return false;
    if (model.qualityRank && !inRange(*model.qualityRank, 0, 100))
        return false;
    return true;
}

} // namespace

tl::expected<void, std::string> models(const std::vector<Model>& list)
{
    // Allows 1 to 100 models. Count and duplicate ids give kInvalidCatalog before any model's
    // fields are checked. Ids are compared byte for byte, so "acme/x" and "Acme/X" are distinct.
    if (list.empty() || list.size() > 100)
        return tl::make_unexpected(std::string(sentences::kInvalidCatalog));
    std::set<std::string_view> ids;
    for (const auto& model : list) {
        if (!ids.insert(model.id).second)
            return tl::make_unexpected(std::string(sentences::kInvalidCatalog));
    }
    for (const auto& model : list) {
        if (!modelIsValid(model))
            return tl::make_unexpected(std::string(sentences::kInvalidCatalogMetadata));
    }
    return {};
}

tl::expected<CatalogPayload, std::string> decode(std::string_view envelope, const CatalogSource& source)
{
    auto invalidSignature = [] { return tl::make_unexpected(std::string(sentences::kCatalogSignatureInvalid)); };
    // Refused unread. Exactly kMaxEnvelopeBytes passes, and one more byte fails.
    if (envelope.size() > kMaxEnvelopeBytes)
        return invalidSignature();
    auto document = decodeCatalogEnvelope(envelope);
    if (!document)
        return invalidSignature();
    auto payloadBytes = base64DecodeStrict(document->payload);
    auto signature = base64DecodeStrict(document->signature);
    auto publicKey = base64DecodeStrict(source.publicKey);
    if (!payloadBytes || !signature || !publicKey)
        return invalidSignature();
    // A key that is not a 32-byte Ed25519 key verifies nothing; nor does a
    // missing libcrypto, whose sentence follows ours.
    auto verified = verifyEd25519(*publicKey, *payloadBytes, *signature);
    // When verification itself reports an error, rather than a false result, its description is
    // kept after the signature sentence.
    if (!verified)
        return tl::make_unexpected(std::string(sentences::kCatalogSignatureInvalid) + " " + verified.error());
    if (!*verified)
        return invalidSignature();
    std::string_view payloadText(reinterpret_cast<const char*>(payloadBytes->data()), payloadBytes->size());
    auto payload = decodeCatalogPayload(payloadText);
    if (!payload)
        return tl::make_unexpected(payload.error());
    // schemaVersion and runtimeVersion must be exactly 1, and catalogVersion must be positive.
    // Lower values fail with the same newer-version sentence as higher ones.
    if (payload->schemaVersion != 1 || payload->runtimeVersion != 1 || payload->catalogVersion < 1)
        return tl::make_unexpected(std::string(sentences::kCatalogNeedsNewerVersion));
    if (auto checked = models(payload->models); !checked)
        return tl::make_unexpected(checked.error());
    return payload;
}

} // namespace mirel::llama::CatalogValidation

// Checking one signed catalog envelope: size, strict base64, signature,
// payload form, versions and the model rules, in that order.

#include <gtest/gtest.h>

#include "native/llama/CatalogValidation.h"
#include "native/llama/Sentences.h"
#include "native/llama/testing/signed_catalog_fixture.h"

namespace mirel::llama {
namespace {

using testing::TestSigningKey;

// Every test shares one signing key, a second key and one valid payload. The keys are static
// pointers set once, so all cases sign and verify with the same pair.
class CatalogDecodeTest : public ::testing::Test {
protected:

    // A payload the decoder accepts: catalog version 3 with one model. The first test shows that
    // it comes back with schema and runtime version 1.
    static std::string validPayload() { return fixture::payload(3, {fixture::model("acme/tiny-model")}).dump(); }
    static CatalogSource source() { return fixture::source(*key_); }

    static inline TestSigningKey* key_ = &fixture::signingKey();
    static inline TestSigningKey* otherKey_ = &fixture::otherSigningKey();
};


TEST_F(CatalogDecodeTest, ValidEnvelopeGivesItsPayload)
{
    auto payload = CatalogValidation::decode(fixture::signedEnvelope(*key_, validPayload()), source());
    ASSERT_TRUE(payload) << payload.error();
    EXPECT_EQ(payload->schemaVersion, 1);
    EXPECT_EQ(payload->catalogVersion, 3);
    EXPECT_EQ(payload->runtimeVersion, 1);
    ASSERT_EQ(payload->models.size(), 1u);
    EXPECT_EQ(payload->models[0].id, "acme/tiny-model");
}

TEST_F(CatalogDecodeTest, AnythingButAStrictlyEncodedValidSignatureIsRefused)
{
    const std::string payload = validPayload();
    const std::string signature = key_->sign(payload);
    const std::string payload64 = base64Encode(payload);
    const std::string signature64 = base64Encode(signature);
    // Ed25519 signatures are 64 bytes, and 64 mod 3 is 1, so their base64 ends in two padding
    // characters. The unpadded case below depends on stripping them.
    ASSERT_TRUE(signature64.ends_with("==")); // 64 bytes always pad with two

    // Inserting at position 20 needs text at least 20 characters long. The payload, the signature
    // and the 44-character base64 of a 32-byte key are all long enough.
    auto withLineBreak = [](std::string text) { return text.insert(20, "\n"); };
    // Cuts at the first '='. A 32-byte key has one padding character and loses it here, just as
    // the signature loses its two.
    auto withoutPadding = [](std::string text) { return text.substr(0, text.find('=')); };
    auto envelope = [](const std::string& p, const std::string& s) {
        return nlohmann::json{{"payload", p}, {"signature", s}}.dump();
    };
    std::string otherPayload = fixture::payload(4, {fixture::model("acme/tiny-model")}).dump();

    struct Case {
        const char* what;
        std::string envelope;
        CatalogSource source;
    };
    const CatalogSource good = source();
    // Each case differs from a good envelope in one respect: the key, the signature or the
    // envelope's form. Each must give the signature sentence with nothing appended, so none of
    // them may reach the payload reader.
    std::vector<Case> cases{
        {"signed by another key", fixture::signedEnvelope(*otherKey_, payload), good},
        {"signature over other bytes", envelope(payload64, base64Encode(key_->sign(otherPayload))), good},
        {"payload with a line break", envelope(withLineBreak(payload64), signature64), good},
        {"signature with a line break", envelope(payload64, withLineBreak(signature64)), good},
        {"signature without padding", envelope(payload64, withoutPadding(signature64)), good},
        {"payload with white space around", envelope(" " + payload64, signature64), good},
        {"URL-safe alphabet", envelope(payload64, base64UrlEncode(std::span(
                                                     reinterpret_cast<const std::uint8_t*>(signature.data()), 64))),
            good},
        {"key with a line break", fixture::signedEnvelope(*key_, payload),
            CatalogSource{good.url, withLineBreak(good.publicKey)}},
        {"key without padding", fixture::signedEnvelope(*key_, payload),
            CatalogSource{good.url, withoutPadding(good.publicKey)}},
        {"key of 31 bytes", fixture::signedEnvelope(*key_, payload),
            CatalogSource{good.url, base64Encode(std::string(31, 'k'))}},
        {"signature of 63 bytes", envelope(payload64, base64Encode(signature.substr(0, 63))), good},
        {"not JSON", "payload=" + payload64, good},
        {"an array", "[" + envelope(payload64, signature64) + "]", good},
        {"no signature", nlohmann::json{{"payload", payload64}}.dump(), good},
        {"signature not text", nlohmann::json{{"payload", payload64}, {"signature", 7}}.dump(), good},
        {"empty", "", good},
    };
    for (const auto& c : cases) {
        auto result = CatalogValidation::decode(c.envelope, c.source);
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error(), sentences::kCatalogSignatureInvalid) << c.what;
    }
}

TEST_F(CatalogDecodeTest, EnvelopeSizeLimitIsOneMillionBytes)
{
    // JSON allows white space after the object: pad a valid envelope to size.
    const std::string signedOne = fixture::signedEnvelope(*key_, validPayload());
    // Trailing spaces keep the JSON valid while growing it to exactly kMaxEnvelopeBytes, the
    // largest size that is still read.
    std::string exact = signedOne + std::string(CatalogValidation::kMaxEnvelopeBytes - signedOne.size(), ' ');
    ASSERT_EQ(exact.size(), 1'000'000u);
    auto accepted = CatalogValidation::decode(exact, source());
    EXPECT_TRUE(accepted) << accepted.error();

    // One byte over the limit is refused with the signature sentence before any parsing happens.
    auto refused = CatalogValidation::decode(exact + " ", source());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), sentences::kCatalogSignatureInvalid);
}

TEST_F(CatalogDecodeTest, SignedPayloadsAreCheckedForFormVersionsAndModels)
{
    // Both helpers start from the valid payload and change or remove one member, so each case
    // fails for one reason only.
    auto withMember = [](const char* key, nlohmann::json value) {
        auto payload = fixture::payload(3, {fixture::model("acme/tiny-model")});
        payload[key] = std::move(value);
        return payload.dump();
    };
    auto without = [](const char* key) {
        auto payload = fixture::payload(3, {fixture::model("acme/tiny-model")});
        payload.erase(key);
        return payload.dump();
    };
    struct Case {
        const char* what;
        std::string payload;
        std::optional<std::string> message; // none: the reader's own description
    };
    // Version problems carry a fixed sentence. schemaVersion and runtimeVersion must equal 1
    // exactly, so 0 fails just as 2 does, and catalogVersion must be at least 1. Form problems
    // come from the payload reader, whose wording is not pinned here.
    std::vector<Case> cases{
        {"schemaVersion 2", withMember("schemaVersion", 2), sentences::kCatalogNeedsNewerVersion},
        {"schemaVersion 0", withMember("schemaVersion", 0), sentences::kCatalogNeedsNewerVersion},
        {"runtimeVersion 2", withMember("runtimeVersion", 2), sentences::kCatalogNeedsNewerVersion},
        {"catalogVersion 0", withMember("catalogVersion", 0), sentences::kCatalogNeedsNewerVersion},
        {"catalogVersion -1", withMember("catalogVersion", -1), sentences::kCatalogNeedsNewerVersion},
        {"no models", withMember("models", nlohmann::json::array()), sentences::kInvalidCatalog},
        {"a model breaking a rule", withMember("models", {fixture::model("acme--x/tiny")}),
            sentences::kInvalidCatalogMetadata},
        {"payload not JSON", "{\"schemaVersion\":", std::nullopt},
        {"payload an array", "[]", std::nullopt},
        {"catalogVersion missing", without("catalogVersion"), std::nullopt},
        {"models missing", without("models"), std::nullopt},
        {"catalogVersion a string", withMember("catalogVersion", "3"), std::nullopt},
        {"catalogVersion a fraction", withMember("catalogVersion", 3.5), std::nullopt},
        {"a model missing its id", withMember("models", {nlohmann::json{{"name", "x"}}}), std::nullopt},
    };
    // Every payload here is properly signed, so a failure shows that the signature passed and a
    // later check refused the payload.
    for (const auto& c : cases) {
        auto result = CatalogValidation::decode(fixture::signedEnvelope(*key_, c.payload), source());
        ASSERT_FALSE(result) << c.what;
        if (c.message) {
            EXPECT_EQ(result.error(), *c.message) << c.what;
        } else {
            // A reader failure must not look like a bad signature, and it must still describe the
            // problem.
            EXPECT_NE(result.error(), sentences::kCatalogSignatureInvalid) << c.what;
            EXPECT_FALSE(result.error().empty()) << c.what;
        }
    }
}

} // namespace
} // namespace mirel::llama

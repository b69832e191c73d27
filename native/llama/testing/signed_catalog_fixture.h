#pragma once
// Test material for signed remote catalogs: valid models, payloads and
// envelopes signed with a key made for the test run.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/encoding/base64.h"
#include "native/llama/CatalogSource.h"
#include "tests/support/test_signing_key.h"

namespace mirel::llama::fixture {

// Two keys made once per test program and shared by its suites.
inline mirel::testing::TestSigningKey& signingKey()
{
    static mirel::testing::TestSigningKey key;
    return key;
}
inline mirel::testing::TestSigningKey& otherSigningKey()
{
    static mirel::testing::TestSigningKey key;
    return key;
}

// A model that passes every catalog rule.
inline nlohmann::json model(const std::string& id, char revisionDigit = 'a')
{
    return {{"id", id}, {"name", "Model " + id}, {"revision", std::string(40, revisionDigit)},
        {"minimumMemoryGB", 8}, {"description", "d"}, {"license", "l"}, {"downloadBytes", 3},
        {"files", {{{"path", "w.gguf"}, {"size", 3}, {"hash", std::string(64, 'b')}, {"sha256", true}}}}};
}

inline nlohmann::json payload(std::int64_t catalogVersion, std::vector<nlohmann::json> models)
{
    return {{"schemaVersion", 1}, {"catalogVersion", catalogVersion}, {"runtimeVersion", 1},
        {"models", std::move(models)}};
}

// {"payload": base64 of `payloadText`, "signature": base64 of `signature`}.
inline std::string envelope(const std::string& payloadText, const std::string& signature)
{
    return nlohmann::json{{"payload", base64Encode(payloadText)}, {"signature", base64Encode(signature)}}.dump();
}

inline std::string signedEnvelope(const mirel::testing::TestSigningKey& key, const std::string& payloadText)
{
    return envelope(payloadText, key.sign(payloadText));
}

inline std::string signedEnvelope(const mirel::testing::TestSigningKey& key, const nlohmann::json& payloadJson)
{
    return signedEnvelope(key, payloadJson.dump());
}

inline CatalogSource source(
    const mirel::testing::TestSigningKey& key, std::string url = "https://catalog.example.org/v1/catalog.json")
{
    return CatalogSource{std::move(url), key.publicKeyBase64()};
}

} // namespace mirel::llama::fixture

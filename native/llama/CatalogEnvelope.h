#pragma once
// The documents of a signed remote catalog: the envelope as fetched, and the
// payload it carries once its signature has been checked.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "native/llama/Model.h"

namespace mirel::llama {

// {"payload": base64 of the payload bytes, "signature": base64 of the
// Ed25519 signature of exactly those bytes}.
struct CatalogEnvelope {
    std::string payload;
    std::string signature;
};

struct CatalogPayload {
    std::int64_t schemaVersion = 0;
    std::int64_t catalogVersion = 0;
    std::int64_t runtimeVersion = 0;
    std::vector<Model> models;
};

// Both members required and text; other members are ignored. Fails with a
// description of what is wrong.
[[nodiscard]] tl::expected<CatalogEnvelope, std::string> decodeCatalogEnvelope(std::string_view text);

// Every member required, of its type; models as catalog records. Fails with
// the reader's description of the problem.
[[nodiscard]] tl::expected<CatalogPayload, std::string> decodeCatalogPayload(std::string_view text);

} // namespace mirel::llama

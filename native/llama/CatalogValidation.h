#pragma once
// The checks a signed remote catalog must pass: the envelope's signature and
// versions, and the rules every one of its models must pass. The shipped
// catalog is trusted as it is and never put through them.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "native/llama/CatalogEnvelope.h"
#include "native/llama/CatalogSource.h"
#include "native/llama/Model.h"

namespace mirel::llama::CatalogValidation {

// Succeeds when the list passes; else "Invalid model catalog." (count or
// duplicate ids) or "Invalid catalog model metadata." (any model's fields).
[[nodiscard]] tl::expected<void, std::string> models(const std::vector<Model>& list);

// The largest envelope we look at; anything bigger is refused unread.
inline constexpr std::size_t kMaxEnvelopeBytes = 1'000'000;

// The payload of an envelope signed with the source's key. Fails with
// "Catalog signature is invalid." (too large, not an envelope, not strict
// base64, bad key or signature), the reader's description of a payload that
// does not decode, "Catalog needs a newer Mirel version.", or a failure of
// `models`.
[[nodiscard]] tl::expected<CatalogPayload, std::string> decode(std::string_view envelope, const CatalogSource& source);

} // namespace mirel::llama::CatalogValidation

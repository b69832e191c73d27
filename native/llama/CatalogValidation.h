#pragma once
// The rules every model of a signed remote catalog must pass. The shipped
// catalog is trusted as it is and never put through them.

#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "native/llama/Model.h"

namespace mirel::llama::CatalogValidation {

// Succeeds when the list passes; else "Invalid model catalog." (count or
// duplicate ids) or "Invalid catalog model metadata." (any model's fields).
tl::expected<void, std::string> models(const std::vector<Model>& list);

} // namespace mirel::llama::CatalogValidation

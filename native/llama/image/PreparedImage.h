#pragma once
// Turns an attached picture (a data address) into the small PNG the model
// is sent: upright, longest side at most 1536 pixels, never enlarged.

#include <string>

#include <tl/expected.hpp>

namespace mirel::llama {

// "data:image/png;base64,…", or "Could not read an attached image." /
// "Could not prepare the image.".
[[nodiscard]] tl::expected<std::string, std::string> preparedImage(const std::string& dataAddress);

} // namespace mirel::llama

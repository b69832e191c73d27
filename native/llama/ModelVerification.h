#pragma once
// Checks one model file against its catalog record: the size first, without
// reading, then the digest over the content in 1 MiB chunks.

#include <filesystem>
#include <string>

#include <tl/expected.hpp>

#include "native/llama/Model.h"

namespace mirel::llama {

// True when the file is complete and correct; false when it is missing, of
// the wrong size, or of another digest; a failure when seeking or reading
// fails, or when there is no digest to compute (libcrypto missing).
[[nodiscard]] tl::expected<bool, std::string> verifyModelFile(const std::filesystem::path& file, const ModelFile& record);

} // namespace mirel::llama

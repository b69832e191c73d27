#pragma once
// Writes a picture as one PNG file in memory.

#include <cstdint>
#include <optional>
#include <vector>

#include "native/llama/image/RgbaImage.h"

namespace mirel::llama {

// None when the encoder fails. An opaque picture is written without alpha.
std::optional<std::vector<std::uint8_t>> encodePng(const RgbaImage& image);

} // namespace mirel::llama

#pragma once
// Decodes an attached picture (PNG, JPEG or WebP) into RGBA, refusing one of
// more than `maxPixels` before any pixel is decoded, so that a small file
// announcing a huge picture cannot exhaust memory.

#include <cstdint>
#include <optional>
#include <span>

#include "native/llama/image/RgbaImage.h"

namespace mirel::llama {

struct DecodedImage {
    RgbaImage image;
    int orientation = 1; // EXIF, 1 to 8
};

struct DecodeLimits {
    std::int64_t maxPixels = 100'000'000;
    // A decoder that can shrink while decoding (JPEG) may do so as long as
    // the longest side stays at least this long. 0: full size.
    int smallestLongestSide = 0;
};

// None for data that is not a whole picture of a supported format, or one
// beyond the limits.
std::optional<DecodedImage> decodeImage(std::span<const std::uint8_t> data, const DecodeLimits& limits);

} // namespace mirel::llama

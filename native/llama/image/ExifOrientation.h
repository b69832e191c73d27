#pragma once
// The EXIF orientation (1 to 8) of a picture, read by hand from the few
// places the supported formats keep EXIF data, and the turn or flip that
// shows the picture upright.

#include <cstdint>
#include <span>

#include "native/llama/image/RgbaImage.h"

namespace mirel::llama {

// The orientation tag of IFD0 in TIFF-structured EXIF data; 1 when there is
// none or the data is damaged.
int orientationFromTiff(std::span<const std::uint8_t> tiff);
// The same from a JPEG APP1 segment's payload ("Exif\0\0" then TIFF).
int orientationFromExifSegment(std::span<const std::uint8_t> payload);
// From a PNG's "eXIf" chunk or a WebP's "EXIF" chunk; 1 without one.
int orientationOfPng(std::span<const std::uint8_t> file);
int orientationOfWebp(std::span<const std::uint8_t> file);

// The picture as it is meant to be seen; orientations 5 to 8 swap width and height.
RgbaImage applyOrientation(const RgbaImage& image, int orientation);

} // namespace mirel::llama

// Attached pictures come from outside: the decoders' front and the EXIF
// readers must survive any bytes.

#include <cstddef>
#include <cstdint>
#include <span>

#include "native/llama/image/ExifOrientation.h"
#include "native/llama/image/ImageDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::span<const std::uint8_t> bytes(data, size);
    (void)mirel::llama::orientationFromTiff(bytes);
    (void)mirel::llama::orientationOfPng(bytes);
    (void)mirel::llama::orientationOfWebp(bytes);
    // Small enough to keep each run fast; the gate is what is exercised.
    (void)mirel::llama::decodeImage(bytes, {.maxPixels = 1 << 20, .smallestLongestSide = 256});
    return 0;
}

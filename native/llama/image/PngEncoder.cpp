/*
 * Encodes an RGBA picture to a PNG byte buffer with libpng's simplified writer, dropping the alpha
 * channel when every pixel is fully opaque.
 */
#include "native/llama/image/PngEncoder.h"

#include <cstring>

#include <png.h>

namespace mirel::llama {

std::optional<std::vector<std::uint8_t>> encodePng(const RgbaImage& image)
{
    if (image.width <= 0 || image.height <= 0
        || image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4)
        return std::nullopt;
    bool opaque = true;
    // Stops at the first alpha byte below 255; only then is the picture written as RGBA.
    for (std::size_t i = 3; i < image.pixels.size() && opaque; i += 4)
        opaque = image.pixels[i] == 255;
    std::vector<std::uint8_t> rgb;
    const void* pixels = image.pixels.data();
    if (opaque) {
        rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
        for (std::size_t p = 0, q = 0; p < image.pixels.size(); p += 4, q += 3)
            std::memcpy(&rgb[q], &image.pixels[p], 3);
        pixels = rgb.data();
    }

    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = opaque ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // A null buffer makes libpng report the size it needs. The second call writes into a buffer of
    // that size, and `size` then holds the bytes actually used.
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, pixels, 0, nullptr) || size == 0)
        return std::nullopt;
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, pixels, 0, nullptr))
        return std::nullopt;
    out.resize(size);
    return out;
}

} // namespace mirel::llama

/*
 * Picks a decoder from the leading magic bytes and decodes PNG, JPEG or WebP into packed RGBA
 * rows. Each header is read first, and a size beyond DecodeLimits is refused before the pixel
 * buffer is allocated. Each decoder reports the EXIF orientation it found and leaves the turning
 * to the caller. JPEG may shrink by eighths while decoding and has its CMYK data converted row by
 * row; libjpeg errors arrive through setjmp and longjmp rather than return values.
 */
#include "native/llama/image/ImageDecoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>

#include "native/llama/image/ExifOrientation.h"

namespace mirel::llama {

namespace {

bool withinLimits(std::int64_t width, std::int64_t height, const DecodeLimits& limits)
{
    // Each side is bounded before the product is taken, so with the default 100 million the
    // product is at most 10^16 and cannot overflow 64 bits.
    return width > 0 && height > 0 && width <= limits.maxPixels && height <= limits.maxPixels
        && width * height <= limits.maxPixels;
}

bool startsWith(std::span<const std::uint8_t> data, const char* magic, std::size_t length, std::size_t offset = 0)
{
    return data.size() >= offset + length && std::memcmp(data.data() + offset, magic, length) == 0;
}

std::optional<DecodedImage> decodePng(std::span<const std::uint8_t> data, const DecodeLimits& limits)
{
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    // Reads only the header, so width and height are known before any pixel memory is committed.
    if (!png_image_begin_read_from_memory(&png, data.data(), data.size()))
        return std::nullopt;
    if (!withinLimits(png.width, png.height, limits)) {
        png_image_free(&png);
        return std::nullopt;
    }
    png.format = PNG_FORMAT_RGBA;
    DecodedImage decoded;
    decoded.image.width = static_cast<int>(png.width);
    decoded.image.height = static_cast<int>(png.height);
    decoded.image.pixels.resize(static_cast<std::size_t>(png.width) * png.height * 4);
    // A row stride of 0 asks libpng for tightly packed rows of width * 4 bytes, matching the
    // buffer just sized.
    if (!png_image_finish_read(&png, nullptr, decoded.image.pixels.data(), 0, nullptr)) {
        png_image_free(&png);
        return std::nullopt;
    }
    decoded.orientation = orientationOfPng(data);
    return decoded;
}

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void onJpegError(j_common_ptr info)
{
    // libjpeg calls this on a fatal error instead of exiting. The jump returns to the setjmp in
    // decodeJpegInto, which destroys the decompressor.
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Drops libjpeg's warnings and traces instead of letting them print.
void ignoreJpegMessage(j_common_ptr) { }

// Adobe writes CMYK inverted; libjpeg hands it over as stored.
void cmykToRgba(const std::uint8_t* cmyk, std::uint8_t* rgba, unsigned width, bool inverted)
{
    for (unsigned x = 0; x < width; ++x) {
        unsigned c = cmyk[4 * x], m = cmyk[4 * x + 1], y = cmyk[4 * x + 2], k = cmyk[4 * x + 3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        // With values where 255 means none of the ink, each channel is the product scaled back: c
        // = 200 and k = 128 give 200 * 128 / 255 = 100.
        rgba[4 * x] = static_cast<std::uint8_t>(c * k / 255);
        rgba[4 * x + 1] = static_cast<std::uint8_t>(m * k / 255);
        rgba[4 * x + 2] = static_cast<std::uint8_t>(y * k / 255);
        rgba[4 * x + 3] = 255;
    }
}

// Everything with a destructor lives in the caller, so that a longjmp out of
// libjpeg skips no destructor.
bool decodeJpegInto(std::span<const std::uint8_t> data, const DecodeLimits& limits, DecodedImage& decoded,
    std::vector<std::uint8_t>& row)
{
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = onJpegError;
    error.manager.output_message = ignoreJpegMessage;
    // A nonzero return means libjpeg jumped here from onJpegError; `info` is declared above so it
    // can still be destroyed.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
    // Keeps APP1 segments, where EXIF lives, up to the largest segment size, so their payload can
    // be read after the header.
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || !withinLimits(info.image_width, info.image_height, limits)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    for (auto* marker = info.marker_list; marker; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1) {
            int found = orientationFromExifSegment({marker->data, marker->data_length});
            // A later segment with a real orientation replaces an earlier one, but a later 1 never
            // undoes one already found.
            if (found != 1 || decoded.orientation == 1)
                decoded.orientation = found;
        }
    }
    unsigned longest = std::max(info.image_width, info.image_height);
    if (limits.smallestLongestSide > 0 && longest > static_cast<unsigned>(limits.smallestLongestSide)) {
        // The decoder scales by n/8; take the smallest n that keeps enough pixels.
        unsigned n = (static_cast<unsigned>(limits.smallestLongestSide) * 8 + longest - 1) / longest;
        info.scale_num = std::max(1u, std::min(8u, n));
        info.scale_denom = 8;
    }
    // CMYK and YCCK come out as four ink channels that need converting, so they go through `row`;
    // everything else is written as RGBA straight into the picture.
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    decoded.image.width = static_cast<int>(info.output_width);
    decoded.image.height = static_cast<int>(info.output_height);
    decoded.image.pixels.resize(static_cast<std::size_t>(info.output_width) * info.output_height * 4);
    row.resize(static_cast<std::size_t>(info.output_width) * 4);
    while (info.output_scanline < info.output_height) {
        std::uint8_t* target = decoded.image.pixels.data() + static_cast<std::size_t>(info.output_scanline) * info.output_width * 4;
        JSAMPROW rows[1] = {cmyk ? row.data() : target};
        jpeg_read_scanlines(&info, rows, 1);
        if (cmyk)
            cmykToRgba(row.data(), target, info.output_width, info.saw_Adobe_marker);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

std::optional<DecodedImage> decodeJpeg(std::span<const std::uint8_t> data, const DecodeLimits& limits)
{
    DecodedImage decoded;
    std::vector<std::uint8_t> row;
    if (!decodeJpegInto(data, limits, decoded, row))
        return std::nullopt;
    return decoded;
}

std::optional<DecodedImage> decodeWebp(std::span<const std::uint8_t> data, const DecodeLimits& limits)
{
    int width = 0;
    int height = 0;
    if (!WebPGetInfo(data.data(), data.size(), &width, &height) || !withinLimits(width, height, limits))
        return std::nullopt;
    DecodedImage decoded;
    decoded.image.width = width;
    decoded.image.height = height;
    decoded.image.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    // A stride of width * 4 fills the buffer with packed rows. A header that passed WebPGetInfo
    // can still fail here on damaged data.
    if (!WebPDecodeRGBAInto(data.data(), data.size(), decoded.image.pixels.data(), decoded.image.pixels.size(), width * 4))
        return std::nullopt;
    decoded.orientation = orientationOfWebp(data);
    return decoded;
}

} // namespace

std::optional<DecodedImage> decodeImage(std::span<const std::uint8_t> data, const DecodeLimits& limits)
{
    if (startsWith(data, "\x89PNG\r\n\x1a\n", 8))
        return decodePng(data, limits);
    if (startsWith(data, "\xFF\xD8\xFF", 3))
        return decodeJpeg(data, limits);
    // A WebP is a RIFF container with WEBP at byte 8.
    if (startsWith(data, "RIFF", 4) && startsWith(data, "WEBP", 4, 8))
        return decodeWebp(data, limits);
    return std::nullopt;
}

} // namespace mirel::llama

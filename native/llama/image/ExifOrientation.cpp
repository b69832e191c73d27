/*
 * Reads the EXIF orientation straight from the bytes of a TIFF block, a JPEG APP1 payload, a PNG
 * or a WebP. Every bound is checked before a read, and 1 is returned for anything missing or
 * malformed. The PNG and WebP readers walk the container's chunks to the EXIF one and hand its
 * TIFF data to orientationFromTiff. applyOrientation then builds the upright picture by fetching,
 * for each output pixel, the source pixel it comes from.
 */
#include "native/llama/image/ExifOrientation.h"

#include <cstring>

namespace mirel::llama {

namespace {

std::uint32_t read16(const std::uint8_t* at, bool little)
{
    return little ? (at[0] | (at[1] << 8)) : ((at[0] << 8) | at[1]);
}

std::uint32_t read32(const std::uint8_t* at, bool little)
{
    // The top byte is widened to 32 bits before the shift by 24, because shifting an int-promoted
    // byte of 128 or more into the sign bit would overflow.
    return little ? (at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<std::uint32_t>(at[3]) << 24))
                  : ((static_cast<std::uint32_t>(at[0]) << 24) | (at[1] << 16) | (at[2] << 8) | at[3]);
}

std::uint32_t readBig32(const std::uint8_t* at)
{
    return read32(at, false);
}

} // namespace

int orientationFromTiff(std::span<const std::uint8_t> tiff)
{
    if (tiff.size() < 8)
        return 1;
    bool little;
    // Bytes 0 to 3 give the byte order (II little-endian, MM big-endian), and bytes 4 to 7 give
    // the offset of the first IFD.
    if (std::memcmp(tiff.data(), "II*\0", 4) == 0)
        little = true;
    else if (std::memcmp(tiff.data(), "MM\0*", 4) == 0)
        little = false;
    else
        return 1;
    // Kept in 64 bits so that an offset near 2^32 plus the entry sizes cannot wrap past the size
    // check.
    std::uint64_t ifd = read32(tiff.data() + 4, little);
    if (ifd + 2 > tiff.size())
        return 1;
    std::uint32_t entries = read16(tiff.data() + ifd, little);
    for (std::uint32_t i = 0; i < entries; ++i) {
        // Each IFD entry is 12 bytes: tag, type, count, then a 4-byte value field whose first two
        // bytes hold a single SHORT.
        std::uint64_t entry = ifd + 2 + 12ull * i;
        if (entry + 12 > tiff.size())
            return 1;
        const std::uint8_t* at = tiff.data() + entry;
        constexpr std::uint32_t kOrientationTag = 0x0112;
        constexpr std::uint32_t kShort = 3;
        if (read16(at, little) != kOrientationTag)
            continue;
        // Only a single SHORT is accepted; any other shape of the orientation tag counts as
        // damaged.
        if (read16(at + 2, little) != kShort || read32(at + 4, little) != 1)
            return 1;
        std::uint32_t value = read16(at + 8, little);
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
    return 1;
}

int orientationFromExifSegment(std::span<const std::uint8_t> payload)
{
    if (payload.size() < 6 || std::memcmp(payload.data(), "Exif\0\0", 6) != 0)
        return 1;
    return orientationFromTiff(payload.subspan(6));
}

int orientationOfPng(std::span<const std::uint8_t> file)
{
    // Chunks after the 8-byte signature: length, type, data, CRC. EXIF data
    // that matters comes before the image data.
    std::uint64_t at = 8;
    while (at + 8 <= file.size()) {
        std::uint64_t length = readBig32(file.data() + at);
        const std::uint8_t* type = file.data() + at + 4;
        if (at + 8 + length > file.size())
            return 1;
        if (std::memcmp(type, "eXIf", 4) == 0)
            return orientationFromTiff(file.subspan(at + 8, length));
        if (std::memcmp(type, "IDAT", 4) == 0)
            return 1;
        // Each chunk is length, type, data and CRC, so a 13-byte chunk at offset 8 moves the walk
        // to 33.
        at += 12 + length;
    }
    return 1;
}

int orientationOfWebp(std::span<const std::uint8_t> file)
{
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WEBP", 4) != 0)
        return 1;
    std::uint64_t at = 12;
    while (at + 8 <= file.size()) {
        std::uint64_t length = read32(file.data() + at + 4, true);
        if (at + 8 + length > file.size())
            return 1;
        if (std::memcmp(file.data() + at, "EXIF", 4) == 0) {
            auto payload = file.subspan(at + 8, length);
            // Some writers keep the JPEG-style "Exif\0\0" prefix.
            return payload.size() >= 6 && std::memcmp(payload.data(), "Exif\0\0", 6) == 0
                ? orientationFromExifSegment(payload)
                : orientationFromTiff(payload);
        }
        // WebP chunk data is padded to an even length, so a 5-byte chunk advances 8 + 5 + 1 = 14
        // bytes.
        at += 8 + length + (length & 1);
    }
    return 1;
}

RgbaImage applyOrientation(const RgbaImage& image, int orientation)
{
    if (orientation < 2 || orientation > 8)
        return image;
    const int w = image.width;
    const int h = image.height;
    const bool swaps = orientation >= 5;
    RgbaImage out;
    out.width = swaps ? h : w;
    out.height = swaps ? w : h;
    out.pixels.resize(image.pixels.size());
    // Walks the output and maps each pixel back to its source. For orientation 6 on a 4 x 3
    // picture, the output is 3 x 4 and its top-left pixel (0,0) is the source's (0,2), the
    // bottom-left, which turns the picture a quarter clockwise.
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            int sx = x;
            int sy = y;
            switch (orientation) {
            case 2: sx = w - 1 - x; break;
            case 3: sx = w - 1 - x; sy = h - 1 - y; break;
            case 4: sy = h - 1 - y; break;
            case 5: sx = y; sy = x; break;
            case 6: sx = y; sy = h - 1 - x; break;
            case 7: sx = w - 1 - y; sy = h - 1 - x; break;
            case 8: sx = w - 1 - y; sy = x; break;
            default: break;
            }
            std::memcpy(&out.pixels[(static_cast<std::size_t>(y) * out.width + x) * 4],
                &image.pixels[(static_cast<std::size_t>(sy) * w + sx) * 4], 4);
        }
    }
    return out;
}

} // namespace mirel::llama

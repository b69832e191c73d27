// Attached pictures: every supported format comes out as an upright PNG of
// at most 1536 pixels on its longest side; anything else gets a sentence.

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

#include "common/encoding/base64.h"
#include "native/llama/image/ExifOrientation.h"
#include "native/llama/image/ImageDecoder.h"
#include "native/llama/image/PngEncoder.h"
#include "native/llama/image/PreparedImage.h"
#include "native/llama/image/Thumbnail.h"

namespace mirel::llama {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Left half red, right half blue.
RgbaImage twoColours(int width, int height)
{
    // Pixels are filled row by row, four bytes each. width / 2 is integer division, so for an odd
    // width the middle column is blue: width 21 gives 10 red and 11 blue columns.
    RgbaImage image{width, height, Bytes(static_cast<std::size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            bool left = x < width / 2;
            p[0] = left ? 255 : 0;
            p[1] = 0;
            p[2] = left ? 0 : 255;
            p[3] = 255;
        }
    }
    return image;
}

// A little-endian TIFF block holding only the orientation tag.
Bytes exifWithOrientation(int orientation)
{
    // Only the low byte of orientation is stored, so the values passed must fit in one byte, such
    // as 9 for the out-of-range case.
    Bytes tiff{'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0,
        static_cast<std::uint8_t>(orientation), 0, 0, 0, 0, 0, 0, 0};
    return tiff;
}

// Encodes the RGBA pixels as a quality-95 JPEG into a buffer that libjpeg allocates with malloc,
// hence the std::free below. Orientation 1 writes no Exif segment at all, so the default also
// covers a JPEG without Exif.
Bytes jpegOf(const RgbaImage& image, int orientation = 1)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(image.width);
    info.image_height = static_cast<JDIMENSION>(image.height);
    info.input_components = 4;
    info.in_color_space = JCS_EXT_RGBA;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    // libjpeg accepts markers only between jpeg_start_compress and the first jpeg_write_scanlines
    // call, so the Exif APP1 segment has to be written here.
    if (orientation != 1) {
        Bytes segment{'E', 'x', 'i', 'f', 0, 0};
        Bytes tiff = exifWithOrientation(orientation);
        segment.insert(segment.end(), tiff.begin(), tiff.end());
        jpeg_write_marker(&info, JPEG_APP0 + 1, segment.data(), static_cast<unsigned>(segment.size()));
    }
    while (info.next_scanline < info.image_height) {
        // JSAMPROW is a non-const pointer, hence the const_cast. Each row is width * 4 contiguous
        // bytes, because RgbaImage rows carry no padding.
        JSAMPROW row = const_cast<std::uint8_t*>(&image.pixels[static_cast<std::size_t>(info.next_scanline) * image.width * 4]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// Lossless WebP keeps the red and blue halves exact. The stride is width * 4 because the rows are
// unpadded.
Bytes webpOf(const RgbaImage& image)
{
    std::uint8_t* output = nullptr;
    std::size_t size = WebPEncodeLosslessRGBA(image.pixels.data(), image.width, image.height, image.width * 4, &output);
    Bytes out(output, output + size);
    WebPFree(output);
    return out;
}

// The media type is only a label: the first test sends JPEG and WebP bytes labelled png and still
// expects them prepared.
std::string dataAddress(const Bytes& bytes, const std::string& type = "png")
{
    return "data:image/" + type + ";base64," + base64Encode(bytes);
}

// Decodes a prepared image back, checking its form on the way.
RgbaImage decodePrepared(const std::string& prepared)
{
    const std::string prefix = "data:image/png;base64,";
    EXPECT_TRUE(prepared.starts_with(prefix));
    auto bytes = base64DecodeStrict(std::string_view(prepared).substr(prefix.size()));
    EXPECT_TRUE(bytes);
    // Default limits are used, so only the format and the content are checked here.
    auto decoded = decodeImage(*bytes, {});
    EXPECT_TRUE(decoded);
    // On any failure an empty image comes back; the EXPECTs above have already marked the test as
    // failed.
    return decoded ? decoded->image : RgbaImage{};
}

const std::uint8_t* pixel(const RgbaImage& image, int x, int y)
{
    return &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
}

TEST(PreparedImage, EveryFormatComesOutAsAPngOfAtMost1536Pixels)
{
    struct Case {
        const char* name;
        Bytes bytes;
        int width;
        int height;
    };
    // Worked sizes: 3000 x 1000 scales by 1536 / 3000 = 0.512 to 1536 x 512, and 600 x 2400 scales
    // by 0.64 to 384 x 1536. 100 x 50 and 1536 x 20 already fit and stay as they are.
    const std::vector<Case> cases{
        {"large png", *encodePng(twoColours(3000, 1000)), 1536, 512},
        {"tall jpeg", jpegOf(twoColours(600, 2400)), 384, 1536},
        {"webp", webpOf(twoColours(2000, 2000)), 1536, 1536},
        {"small png is not enlarged", *encodePng(twoColours(100, 50)), 100, 50},
        {"exactly 1536", jpegOf(twoColours(1536, 20)), 1536, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto prepared = preparedImage(dataAddress(c.bytes));
        ASSERT_TRUE(prepared) << prepared.error();
        auto image = decodePrepared(*prepared);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        // The colours survive the shrinking.
        EXPECT_GT(pixel(image, 0, 0)[0], 200);
        // The bottom-right pixel must stay blue, which shows the halves were neither swapped nor
        // mirrored.
        EXPECT_GT(pixel(image, image.width - 1, image.height - 1)[2], 200);
    }
}

TEST(PreparedImage, ExifOrientationIsApplied)
{
    // Orientation 6: turned a quarter clockwise to be upright, so the
    // picture's left half becomes the top.
    auto prepared = preparedImage(dataAddress(jpegOf(twoColours(40, 20), 6), "jpeg"));
    ASSERT_TRUE(prepared);
    auto image = decodePrepared(*prepared);
    ASSERT_EQ(image.width, 20);
    ASSERT_EQ(image.height, 40);
    // Points (10, 2) and (10, 37) lie near the top and the bottom of the 20 x 40 result, away from
    // the seam where JPEG blurs the two colours.
    EXPECT_GT(pixel(image, 10, 2)[0], 200);
    EXPECT_GT(pixel(image, 10, 37)[2], 200);
}

TEST(PreparedImage, OrientationsTurnAndFlipAsExifDefines)
{
    // A 2 x 1 picture: A B. Each orientation's upright picture, row by row.
    RgbaImage image{2, 1, {'A', 0, 0, 255, 'B', 0, 0, 255}};
    const std::vector<std::pair<int, std::string>> cases{
        {1, "AB"}, {2, "BA"}, {3, "BA"}, {4, "AB"}, {5, "AB"}, {6, "AB"}, {7, "BA"}, {8, "BA"}};
    for (const auto& [orientation, expected] : cases) {
        RgbaImage upright = applyOrientation(image, orientation);
        std::string order;
        for (std::size_t i = 0; i < upright.pixels.size(); i += 4)
            order.push_back(static_cast<char>(upright.pixels[i]));
        EXPECT_EQ(order, expected) << orientation;
        // Orientations 5 to 8 swap the axes, so the 2 x 1 picture becomes 1 x 2 and its letters
        // are read top to bottom.
        EXPECT_EQ(upright.width, orientation >= 5 ? 1 : 2) << orientation;
    }
}

TEST(PreparedImage, ExifIsFoundInTiffOfBothByteOrdersAndDamageCountsAsUpright)
{
    Bytes little = exifWithOrientation(8);
    EXPECT_EQ(orientationFromTiff(little), 8);
    Bytes big{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 3, 0, 0};
    EXPECT_EQ(orientationFromTiff(big), 3);
    // A TIFF cut to its first 14 bytes and an orientation of 9 both yield 1, the upright default,
    // rather than an error.
    Bytes truncated(little.begin(), little.begin() + 14);
    EXPECT_EQ(orientationFromTiff(truncated), 1);
    Bytes outOfRange = exifWithOrientation(9);
    EXPECT_EQ(orientationFromTiff(outOfRange), 1);
    EXPECT_EQ(orientationFromExifSegment(little), 1) << "a segment needs its Exif prefix";
}

TEST(PreparedImage, PicturesBeyondThePixelLimitAreRefusedBeforeDecoding)
{
    // With a limit of 400 pixels, 21 x 20 = 420 is refused and 20 x 20 = 400 is accepted, so the
    // limit is inclusive. Each of the three formats is checked.
    const DecodeLimits limits{.maxPixels = 400};
    for (const Bytes& bytes : {*encodePng(twoColours(21, 20)), jpegOf(twoColours(21, 20)), webpOf(twoColours(21, 20))})
        EXPECT_FALSE(decodeImage(bytes, limits));
    for (const Bytes& bytes : {*encodePng(twoColours(20, 20)), jpegOf(twoColours(20, 20)), webpOf(twoColours(20, 20))})
        EXPECT_TRUE(decodeImage(bytes, limits));
}

TEST(PreparedImage, UnreadableAttachmentsGetTheirSentence)
{
    const std::string unreadable = "Could not read an attached image.";
    Bytes png = *encodePng(twoColours(10, 10));
    // The first half of a valid PNG: a real signature followed by data that ends early.
    Bytes cut(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
    // Each address fails in a different way: no data: scheme, a non-image type, no comma before
    // the payload, a trailing newline, characters outside base64, a truncated PNG, GIF bytes, and
    // a payload of 20,971,521 zero bytes.
    const std::vector<std::string> cases{
        "image/png;base64," + base64Encode(png),
        "data:text/plain;base64," + base64Encode(png),
        "data:image/png;base64",
        "data:image/png;base64," + base64Encode(png) + "\n",
        "data:image/png;base64,@@@@",
        dataAddress(cut),
        dataAddress(Bytes{'G', 'I', 'F', '8', '9', 'a'}),
        "data:image/png;base64," + base64Encode(Bytes(20'971'521, 0)),
    };
    for (const auto& address : cases) {
        auto prepared = preparedImage(address);
        // Only the first 60 characters are printed, since the last address is tens of megabytes
        // long.
        ASSERT_FALSE(prepared) << address.substr(0, 60);
        EXPECT_EQ(prepared.error(), unreadable);
    }
}

TEST(PreparedImage, ShrinkingAveragesAndIgnoresTheColourOfTransparentPixels)
{
    // Shrinking 2 x 1 to 1 x 1 gives each source pixel a weight of 0.5. Colour is the sum of
    // weight * alpha * value over the sum of weight * alpha, so 0.5 * 255 * 255 / 127.5 = 255
    // gives white, and an alpha of 127.5 rounds to 128.
    RgbaImage image{2, 1, {255, 255, 255, 255, 0, 0, 0, 0}};
    RgbaImage shrunk = shrinkToFit(image, 1);
    ASSERT_EQ(shrunk.width, 1);
    ASSERT_EQ(shrunk.height, 1);
    EXPECT_EQ(shrunk.pixels, (Bytes{255, 255, 255, 128}));
    RgbaImage grey{2, 2, {0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255}};
    // Two black and two white opaque pixels average to 127.5 per channel, which rounds to 128.
    EXPECT_EQ(shrinkToFit(grey, 1).pixels, (Bytes{128, 128, 128, 255}));
}

} // namespace
} // namespace mirel::llama

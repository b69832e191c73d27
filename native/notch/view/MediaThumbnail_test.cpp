// Thumbnails of generated pictures: only regular files are read, and a
// picture beyond the attachments' pixel limit is refused from its header.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include <QImage>

#include <sys/stat.h>

#include "common/fs/files.h"
#include "native/notch/view/MediaView.h"
#include "tests/support/child_harness.h"

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;

// mediaThumbnail on its own thread, so a read that hangs fails the test
// instead of holding it.
std::optional<std::optional<QImage>> thumbnailWithin(const std::string& path, std::chrono::seconds limit)
{
    auto result = std::make_shared<std::promise<std::optional<QImage>>>();
    auto future = result->get_future();
    std::thread([path, result] { result->set_value(mediaThumbnail(path)); }).detach();
    if (future.wait_for(limit) != std::future_status::ready)
        return std::nullopt;
    return future.get();
}

std::uint32_t crc32(const std::string& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string bigEndian(std::uint32_t value)
{
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// A PNG signature and header chunk announcing a picture of this size, and no pixels.
std::string pngHeader(std::uint32_t width, std::uint32_t height)
{
    std::string body = "IHDR" + bigEndian(width) + bigEndian(height) + std::string{8, 6, 0, 0, 0};
    return std::string("\x89PNG\r\n\x1a\n", 8) + bigEndian(13) + body + bigEndian(crc32(body));
}

TEST(MediaThumbnail, OnlyRegularFilesAreRead)
{
    mirel::testing::TempDir dir;
    auto fifo = dir / "picture.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo.string(), std::string("/dev/zero"), dir.path().string()}) {
        SCOPED_TRACE(path);
        auto thumbnail = thumbnailWithin(path, 10s);
        ASSERT_TRUE(thumbnail) << "the read did not end";
        EXPECT_FALSE(*thumbnail);
    }
}

TEST(MediaThumbnail, PicturesBeyondThePixelLimitAreRefusedFromTheirHeader)
{
    mirel::testing::TempDir dir;
    auto announced = dir / "announced.png";
    std::ofstream(announced, std::ios::binary) << pngHeader(60000, 60000);
    auto thumbnail = thumbnailWithin(announced.string(), 10s);
    ASSERT_TRUE(thumbnail);
    EXPECT_FALSE(*thumbnail);

    // A whole picture one row past the limit would decode; it is refused,
    // and a large one inside the limit is shown.
    for (auto [size, shown] : {std::pair{QSize(10000, 10001), false}, std::pair{QSize(4000, 4000), true}}) {
        SCOPED_TRACE(size.height());
        QImage pixels(size, QImage::Format_Mono);
        pixels.fill(0);
        auto path = dir / ("mono-" + std::to_string(size.height()) + ".png");
        ASSERT_TRUE(pixels.save(QString::fromStdString(path.string())));
        auto result = thumbnailWithin(path.string(), 60s);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->has_value(), shown);
        if (shown) {
            EXPECT_EQ((*result)->size(), QSize(1024, 1024));
        }
    }
}

} // namespace
} // namespace mirel::notch

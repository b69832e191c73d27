// mirel-screencapture against a real X server: the picture of the screen
// asked for, as a PNG file of that screen's size.

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "tests/support/child_harness.h"
#include "tests/support/xvfb.h"

namespace mirel {
namespace {

using testing::ChildHarness;
using testing::TempDir;
using testing::XvfbServer;

// Both fields default to zero.
struct PngSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The size in the PNG's header chunk; none for a file that is not a PNG.
std::optional<PngSize> pngSize(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Unlike a bare signature check, this one also requires the first chunk to be IHDR at offset
    // 12 before the size is read.
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1A\n") != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return std::nullopt;
    auto be32 = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    return PngSize{be32(16), be32(20)};
}

// Returns nullopt if the program could not be started. Otherwise it returns the exit status within
// a 30-second wait.
std::optional<ExitStatus> runCapture(const std::vector<std::string>& arguments, const std::string& display)
{
    ChildHarness capture({testing::buildDirectory() / "bundle/mirel-screencapture", arguments,
        {{"DISPLAY", display}, {"QT_QPA_PLATFORM", "offscreen"}}, {}, true});
    if (!capture.started())
        return std::nullopt;
    return capture.waitExit(std::chrono::seconds(30));
}

TEST(ScreenCaptureProgram, WritesThePictureOfTheChosenScreen)
{
    // Screen 1 is 320x200 and screen 2 is 160x120; there is no screen 3.
    auto server = XvfbServer::start({{320, 200}, {160, 120}});
    if (!server)
        GTEST_SKIP() << "Xvfb is not available";
    TempDir dir;
    struct Case {
        std::string display;
        std::optional<PngSize> size; // none: refused, no file
    } cases[] = {
        {"1", PngSize{320, 200}},
        {"2", PngSize{160, 120}},
        {"3", std::nullopt},
    };
    for (const auto& c : cases) {
        auto out = dir / ("screen-" + c.display + ".png");
        // The caller's QT_QPA_PLATFORM (offscreen) must not stop it from
        // reading the real screen.
        auto status = runCapture({"-x", "-t", "png", "-D", c.display, out.string()}, server->display());
        ASSERT_TRUE(status) << c.display;
        // A success exit must come exactly when a picture is expected, and a refusal must leave no
        // PNG.
        EXPECT_EQ(status->exitedWith(0), c.size.has_value()) << c.display;
        auto size = pngSize(out);
        ASSERT_EQ(size.has_value(), c.size.has_value()) << c.display;
        if (size) {
            EXPECT_EQ(size->width, c.size->width) << c.display;
            EXPECT_EQ(size->height, c.size->height) << c.display;
        }
    }
}

TEST(ScreenCaptureProgram, FailsWithoutADisplayOrAWritableFile)
{
    TempDir dir;
    // Display :32767 is expected to have no server. The run must fail and must not leave a file
    // behind.
    auto noDisplay = runCapture({"-x", "-t", "png", "-D", "1", (dir / "a.png").string()}, ":32767");
    ASSERT_TRUE(noDisplay);
    EXPECT_FALSE(noDisplay->exitedWith(0));
    EXPECT_FALSE(std::filesystem::exists(dir / "a.png"));

    // A jpg type with no -D is expected to exit with status 2, a separate code from the failure to
    // write below.
    auto badArguments = runCapture({"-x", "-t", "jpg", (dir / "a.jpg").string()}, ":32767");
    ASSERT_TRUE(badArguments);
    EXPECT_TRUE(badArguments->exitedWith(2));

    // A live server is needed here, so that the run gets as far as writing the file.
    auto server = XvfbServer::start({{64, 48}});
    if (!server)
        GTEST_SKIP() << "Xvfb is not available";
    // The folder is never created, so writing fails with status 1.
    auto unwritable = runCapture({"-D", "1", (dir / "missing-folder/a.png").string()}, server->display());
    ASSERT_TRUE(unwritable);
    EXPECT_TRUE(unwritable->exitedWith(1));
}

} // namespace
} // namespace mirel

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "common/fs/files.h"

namespace mirel {
namespace {

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = std::filesystem::temp_directory_path() / ("mirel-files-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(FilesTest, AtomicWriteReplacesAndLeavesNoTemporaryFile)
{
    auto target = dir_ / "settings.json";
    ASSERT_TRUE(writeFileAtomically(target, "old"));
    ASSERT_TRUE(writeFileAtomically(target, "new content"));
    EXPECT_EQ(*readWholeFile(target), "new content");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

TEST_F(FilesTest, FailedWriteKeepsTheOldFile)
{
    auto target = dir_ / "settings.json";
    ASSERT_TRUE(writeFileAtomically(target, "old"));
    // A folder in the way of the rename makes the write fail.
    auto blocked = dir_ / "blocked";
    std::filesystem::create_directories(blocked / "inside");
    auto result = writeFileAtomically(blocked, "x");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find(blocked.string()), std::string::npos);
    EXPECT_EQ(*readWholeFile(target), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 2);
}

// Files follow the user's file-creation mask, as every other program's do;
// a secret asks for 0600 and gets no more than that whatever the mask.
TEST_F(FilesTest, AtomicWriteCreatesFilesUnderTheUsersMask)
{
    struct Case {
        mode_t mask;
        mode_t requested;
        mode_t expected;
    };
    const Case cases[] = {
        {027, 0666, 0640},
        {002, 0666, 0664},
        {022, 0666, 0644},
        {002, 0600, 0600},
        {077, 0600, 0600},
    };
    for (const Case& c : cases) {
        mode_t previous = ::umask(c.mask);
        auto target = dir_ / "written";
        // Over an existing file too: the new file's mode counts, not the old one's.
        auto written = writeFileAtomically(target, "content", c.requested);
        ::umask(previous);
        ASSERT_TRUE(written) << written.error();
        struct stat info {};
        ASSERT_EQ(::stat(target.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.expected) << std::oct << "mask " << c.mask << " mode " << c.requested;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

TEST_F(FilesTest, ReadingMissingFilesFoldersAndPipesFails)
{
    EXPECT_FALSE(readWholeFile(dir_ / "missing"));
    EXPECT_FALSE(readWholeFile(dir_));
    auto fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(readWholeFile(fifo)); // refused at once, never blocks
}

} // namespace
} // namespace mirel

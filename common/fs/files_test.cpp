#include <gtest/gtest.h>

#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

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

// Only a regular file is read, and at most its limit: a folder, a named
// pipe or a device is refused at once with its own error number, and a
// file beyond the limit (a sparse one of 64 GiB here) is never read whole.
TEST_F(FilesTest, ReadingARegularFileKeepsToItsLimit)
{
    auto fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto huge = dir_ / "huge";
    std::ofstream(huge) << "x";
    std::filesystem::resize_file(huge, std::uintmax_t(64) << 30);
    auto ten = dir_ / "ten";
    std::ofstream(ten) << "0123456789";
    std::filesystem::create_symlink(ten, dir_ / "link");
    struct Case {
        std::filesystem::path path;
        std::size_t limit;
        tl::expected<std::string, int> expected;
    };
    const std::vector<Case> cases{
        {dir_ / "missing", 100, tl::make_unexpected(ENOENT)},
        {dir_, 100, tl::make_unexpected(EISDIR)},
        {fifo, 100, tl::make_unexpected(EINVAL)},
        {"/dev/zero", 100, tl::make_unexpected(EINVAL)},
        {huge, 1 << 20, tl::make_unexpected(EFBIG)},
        {ten, 9, tl::make_unexpected(EFBIG)},
        {ten, 10, "0123456789"},
        {dir_ / "link", 10, "0123456789"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string() + " up to " + std::to_string(c.limit));
        EXPECT_EQ(readRegularFile(c.path, c.limit), c.expected);
    }
    // A file of the system's names no size, and is still read, within the limit.
    auto status = readRegularFile("/proc/self/status", 1 << 20);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->starts_with("Name:"));
    EXPECT_EQ(readRegularFile("/proc/self/status", 4), tl::make_unexpected(EFBIG));
}

// A name still names the entry open as a descriptor only while nothing
// took its place: not a new folder of that name, not a link to the old one.
TEST_F(FilesTest, ANameNamesTheOpenEntryOnlyWhileNothingTookItsPlace)
{
    auto folder = dir_ / "folder";
    std::filesystem::create_directory(folder);
    int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int parent = ::open(dir_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(parent, 0);
    EXPECT_TRUE(namesOpenEntry(AT_FDCWD, folder, fd));
    EXPECT_TRUE(namesOpenEntry(parent, "folder", fd));

    std::filesystem::rename(folder, dir_ / "moved");
    std::filesystem::create_directory_symlink(dir_ / "moved", folder);
    EXPECT_FALSE(namesOpenEntry(parent, "folder", fd)) << "a link to it is not it";
    std::filesystem::remove(folder);
    std::filesystem::create_directory(folder);
    EXPECT_FALSE(namesOpenEntry(AT_FDCWD, folder, fd)) << "a new folder of its name is not it";
    std::filesystem::remove(folder);
    EXPECT_FALSE(namesOpenEntry(AT_FDCWD, folder, fd));
    ::close(parent);
    ::close(fd);
}

// The named temporary is the store's own: an old one left by a failed
// attempt is truncated, and after success only the target remains.
TEST_F(FilesTest, AtomicWriteThroughANamedTemporary)
{
    auto target = dir_ / "weather.json";
    auto temporary = dir_ / "weather.json.part";
    std::ofstream(temporary) << "left over from an earlier attempt, longer than the new content";
    ASSERT_TRUE(writeFileAtomicallyThrough(target, temporary, "new"));
    EXPECT_EQ(*readWholeFile(target), "new");
    EXPECT_FALSE(std::filesystem::exists(temporary));

    // A folder in the way of the rename: the error number, the old target kept.
    auto blocked = dir_ / "blocked";
    std::filesystem::create_directories(blocked / "inside");
    auto failed = writeFileAtomicallyThrough(blocked, dir_ / "blocked.part", "x");
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error() == EISDIR || failed.error() == ENOTEMPTY || failed.error() == EEXIST) << failed.error();
    EXPECT_TRUE(std::filesystem::is_directory(blocked / "inside"));

    auto missingFolder = writeFileAtomicallyThrough(dir_ / "no/x", dir_ / "no/x.part", "x");
    ASSERT_FALSE(missingFolder);
    EXPECT_EQ(missingFolder.error(), ENOENT);
}

// Written from an open folder: a link at the name is replaced, the file it
// leads to stays as it was; a failing fill leaves nothing behind.
TEST_F(FilesTest, AtomicWriteInAnOpenFolderReplacesALinkWithoutWritingThroughIt)
{
    std::ofstream(dir_ / "users.bin") << "the user's";
    std::filesystem::create_directories(dir_ / "ours");
    std::filesystem::create_symlink(dir_ / "users.bin", dir_ / "ours/model.bin");
    int folder = ::open((dir_ / "ours").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    auto content = [](std::string text) {
        return [text](int fd) -> tl::expected<void, int> {
            return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size())
                ? tl::expected<void, int>()
                : tl::make_unexpected(EIO);
        };
    };
    ASSERT_TRUE(writeFileAtomicallyAt(folder, "model.bin", content("ours")));
    EXPECT_FALSE(std::filesystem::is_symlink(dir_ / "ours/model.bin"));
    EXPECT_EQ(*readWholeFile(dir_ / "ours/model.bin"), "ours");
    EXPECT_EQ(*readWholeFile(dir_ / "users.bin"), "the user's");

    auto failed = writeFileAtomicallyAt(folder, "other.bin", [](int) { return tl::expected<void, int>(tl::unexpect, ENOSPC); });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), ENOSPC);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ / "ours"), {}), 1);
    ::close(folder);
}

TEST_F(FilesTest, CopiesEveryByteFromThePosition)
{
    std::string content(200'000, 'x');
    content += "end";
    std::ofstream(dir_ / "from") << "skip" << content;
    int from = ::open((dir_ / "from").c_str(), O_RDONLY | O_CLOEXEC);
    int to = ::open((dir_ / "to").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::lseek(from, 4, SEEK_SET), 4);
    ASSERT_TRUE(copyAll(from, to));
    ::close(from);
    ::close(to);
    EXPECT_TRUE(*readWholeFile(dir_ / "to") == content);
    auto failed = copyAll(-1, -1);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), EBADF);
}

TEST(SystemErrorText, DescriptionThenTheNumber)
{
    EXPECT_EQ(systemErrorText(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(systemErrorText(EACCES), "Permission denied (os error 13)");
}

TEST_F(FilesTest, ReadsAtMostTheLimit)
{
    auto path = dir_ / "ten.txt";
    std::ofstream(path) << "0123456789";
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::string buffer = "x";
    auto read = read_file_limited(fd, 4, buffer);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, 4u);
    EXPECT_EQ(buffer, "x0123");
    read = read_file_limited(fd, 100, buffer);
    EXPECT_EQ(*read, 6u);
    EXPECT_EQ(buffer, "x0123456789");
    ::close(fd);
    auto failed = read_file_limited(-1, 4, buffer);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Bad file descriptor (os error 9)");
}

} // namespace
} // namespace mirel

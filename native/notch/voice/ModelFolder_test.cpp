// A speech model's folder of Mirel's: what it takes for Mirel's own, what
// it leaves alone, and how files arrive in it.

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "common/fs/files.h"
#include "native/notch/Sentences.h"
#include "native/notch/testing/VoiceHarness.h"
#include "native/notch/voice/ModelFolder.h"

namespace mirel::notch {
namespace {

namespace fs = std::filesystem;

// Makes the parent folders first, so a case can put a file deep in the model's folder in one call.
void writeFile(const fs::path& file, const std::string& content)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

std::string contentOf(const fs::path& file)
{
    // An unreadable file reads as "<unreadable>", so a content check fails with that value instead
    // of stopping the test.
    return mirel::readWholeFile(file).value_or("<unreadable>");
}

// Two files, one in a folder; an earlier version's file holds "ours".
ModelLayout layout()
{
    return {.files = {"a.bin", "sub/b.bin"}, .placedByMirel = [](const std::string&, int fd) {
                std::string content;
                // The limit of 5 is one byte more than "ours", enough to tell it from a longer
                // content such as "the user's".
                return mirel::read_file_limited(fd, 5, content) && content == "ours";
            }};
}

class ModelFolderTest : public ::testing::Test {
protected:
    // Every test's files live under root, which is removed whole after each test.
    void TearDown() override { fs::remove_all(root); }
    fs::path root = testing::freshFolder("model-folder");
    fs::path storage = root / "storage";
    // folder is not made here; each test decides what stands at its place.
    fs::path folder = storage / "model";
};

TEST_F(ModelFolderTest, AFolderItMakesIsMarkedAndTakesItsFiles)
{
    // open on a missing storage and model folder makes both and writes the mark.
    auto opened = ModelFolder::open(folder, layout());
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_TRUE(fs::is_regular_file(folder / kModelFolderMark));
    ASSERT_TRUE(opened->write("sub/b.bin", "new"));
    EXPECT_EQ(contentOf(folder / "sub/b.bin"), "new");
    // Again, over its own file: replaced whole.
    ASSERT_TRUE(opened->write("sub/b.bin", "newer"));
    EXPECT_EQ(contentOf(folder / "sub/b.bin"), "newer");
    // One entry left in sub: the second write replaced the file rather than leaving a temporary
    // beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "sub"), {}), 1);
    EXPECT_EQ(isOwnModelFolder(folder, layout()), true);
    // A missing model's folder is no error, just nothing there to move.
    EXPECT_EQ(isOwnModelFolder(storage / "missing", layout()), false);
}

// Folders without the mark, as an earlier version or the user left them.
TEST_F(ModelFolderTest, AnUnmarkedFolderIsMirelsOnlyWhenAllInItIs)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool mirels;
    };
    // Each case is arranged afresh; mirels says whether both isOwnModelFolder and open must accept
    // the folder.
    const Case cases[] = {
        {"empty", [&] { fs::create_directories(folder); }, true},
        {"an earlier version's files", [&] {
             writeFile(folder / "a.bin", "ours");
             writeFile(folder / "sub/b.bin", "ours");
         }, true},
        {"the user's file under a name of Mirel's", [&] { writeFile(folder / "a.bin", "the user's"); }, false},
        {"a file of another name beside Mirel's", [&] {
             writeFile(folder / "a.bin", "ours");
             writeFile(folder / "notes.txt", "the user's");
         }, false},
        {"a link under a name of Mirel's", [&] {
             writeFile(root / "users.bin", "ours");
             fs::create_directories(folder);
             // The link's target holds "ours", so only refusing the link itself, not its content,
             // rejects this case.
             fs::create_symlink(root / "users.bin", folder / "a.bin");
         }, false},
        {"a pipe under a name of Mirel's", [&] {
             fs::create_directories(folder);
             // The pipe is rejected by its kind before any open, so the walk cannot hang on it.
             ASSERT_EQ(::mkfifo((folder / "a.bin").c_str(), 0600), 0);
         }, false},
        {"a folder of the user's at a folder's name of Mirel's", [&] { writeFile(folder / "sub/c.txt", "the user's"); },
            false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Removing storage clears the previous case, including any mark that an accepted folder
        // got.
        fs::remove_all(storage);
        test.arrange();
        // Every case leaves something at the folder's place, so the result is either true or the
        // sentence, and has_value tells them apart.
        EXPECT_EQ(isOwnModelFolder(folder, layout()).has_value(), test.mirels);
        auto opened = ModelFolder::open(folder, layout());
        EXPECT_EQ(opened.has_value(), test.mirels);
        if (test.mirels) {
            EXPECT_TRUE(fs::is_regular_file(folder / kModelFolderMark));
        } else {
            EXPECT_EQ(opened.error(), folder.string() + sentences::kNotAModelFolderOfMirels);
            EXPECT_EQ(isOwnModelFolder(folder, layout()).error(), folder.string() + sentences::kModelFolderLeftAlone);
            // A rejected folder gets no mark: nothing of the user's changes.
            EXPECT_FALSE(fs::exists(folder / kModelFolderMark));
        }
    }
}

TEST_F(ModelFolderTest, ALinkOrAFileAtTheFoldersPlaceIsNeitherFollowedNorChanged)
{
    writeFile(root / "users/a.bin", "the user's");
    fs::create_directories(storage);
    // The model's place is a link to a folder holding a file named like one of Mirel's.
    fs::create_directory_symlink(root / "users", folder);
    auto opened = ModelFolder::open(folder, layout());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), folder.string() + sentences::kNotAModelFolderOfMirels);
    EXPECT_EQ(isOwnModelFolder(folder, layout()).error(), folder.string() + sentences::kModelFolderLeftAlone);
    // The link's target still holds only its one file.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "users"), {}), 1);

    fs::remove(folder);
    // Now a plain file stands at the folder's place, and it keeps its content.
    writeFile(folder, "the user's file");
    EXPECT_FALSE(ModelFolder::open(folder, layout()));
    EXPECT_EQ(contentOf(folder), "the user's file");
}

// Inside a folder of Mirel's: a link at a file's name is replaced, never
// written through; a link or a file on the way, and a folder or a pipe at a
// file's name, stay and are said.
TEST_F(ModelFolderTest, InsideItsFolderNothingIsFollowed)
{
    auto opened = ModelFolder::open(folder, layout());
    ASSERT_TRUE(opened);
    writeFile(root / "users/b.bin", "the user's");

    // a.bin is a link to the user's file; writing replaces the link, so the target keeps its
    // content.
    fs::create_symlink(root / "users/b.bin", folder / "a.bin");
    ASSERT_TRUE(opened->write("a.bin", "ours"));
    EXPECT_FALSE(fs::is_symlink(folder / "a.bin"));
    EXPECT_EQ(contentOf(root / "users/b.bin"), "the user's");

    // sub is a link to a folder; writing below it is refused, and the sentence names sub.
    fs::create_directory_symlink(root / "users", folder / "sub");
    EXPECT_EQ(opened->write("sub/b.bin", "ours").error(), (folder / "sub").string() + sentences::kNotAModelFolderOfMirels);
    EXPECT_EQ(contentOf(root / "users/b.bin"), "the user's");

    fs::remove(folder / "sub");
    // A folder now stands at the file's name, reported as a file not of Mirel's.
    fs::create_directories(folder / "sub/b.bin");
    EXPECT_EQ(opened->write("sub/b.bin", "ours").error(), (folder / "sub/b.bin").string() + sentences::kNotAModelFileOfMirels);
    fs::remove(folder / "sub/b.bin");
    // A pipe at the file's name is refused the same way, without being opened.
    ASSERT_EQ(::mkfifo((folder / "sub/b.bin").c_str(), 0600), 0);
    EXPECT_EQ(opened->write("sub/b.bin", "ours").error(), (folder / "sub/b.bin").string() + sentences::kNotAModelFileOfMirels);
}

// The storage folder and those above it may be links (a bigger disk).
TEST_F(ModelFolderTest, TheStorageFolderMayBeALink)
{
    fs::create_directories(root / "bigger");
    // storage is a link; open follows it, so files land in bigger/model.
    fs::create_directory_symlink(root / "bigger", storage);
    auto opened = ModelFolder::open(folder, layout());
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(opened->write("a.bin", "ours"));
    EXPECT_EQ(contentOf(root / "bigger/model/a.bin"), "ours");
    EXPECT_EQ(isOwnModelFolder(folder, layout()), true);
}

// A file moved in from another volume is copied, then removed there.
TEST_F(ModelFolderTest, AFileFromAnotherVolumeIsCopiedIn)
{
    auto opened = ModelFolder::open(folder, layout());
    ASSERT_TRUE(opened);
    fs::path sameVolume = root / "download";
    writeFile(sameVolume, "renamed");
    // Same volume: the download is renamed in and is gone from its old place.
    ASSERT_TRUE(opened->moveIn(sameVolume, "a.bin"));
    EXPECT_EQ(contentOf(folder / "a.bin"), "renamed");
    EXPECT_FALSE(fs::exists(sameVolume));

    // /dev/shm is commonly a separate tmpfs; the process id keeps parallel runs apart.
    fs::path otherVolume = fs::path("/dev/shm") / ("mirel-model-folder-" + std::to_string(::getpid()));
    struct stat shm {};
    struct stat here {};
    // Same device numbers mean rename would succeed, so the copy path cannot be exercised and the
    // test is skipped.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(root.c_str(), &here) != 0 || shm.st_dev == here.st_dev)
        GTEST_SKIP() << "No second volume at /dev/shm.";
    writeFile(otherVolume, "copied");
    // sub does not exist yet, so destination makes it before the copy.
    ASSERT_TRUE(opened->moveIn(otherVolume, "sub/b.bin"));
    EXPECT_EQ(contentOf(folder / "sub/b.bin"), "copied");
    EXPECT_FALSE(fs::exists(otherVolume));
}

} // namespace
} // namespace mirel::notch

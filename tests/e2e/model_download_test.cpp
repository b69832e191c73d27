// Downloading the omni model through the page bridge, with the real
// mirel-llama beside the desktop and no way to the model hub: the download
// folder's clean-up keeps every file of the user's, whatever links stand on
// the way, and the answer is a sentence of Mirel's, not the transfer's.

#include <gtest/gtest.h>

#include "common/fs/files.h"
#include "tests/support/desktop_bridge.h"
#include "tests/support/omni_installation.h"

namespace mirel {
namespace {

using nlohmann::json;

class ModelDownload : public testing::DesktopBridge {
protected:
    // Starts the desktop with the omni model offered for a download; the
    // hub's address leads to a closed port on loopback.
    void startOffline()
    {
        auto bin = home_ / "bin";
        auto environment = testing::prepareOmniInstallation(home_.path(), resources_.path(), bin,
            {{"LFM3-Omni-2B-Q4_K_M.gguf", "weights"}, {"mmproj-LFM3-Omni-2B-F16.gguf", "projector"}}, json::array(),
            home_ / "server-log.jsonl");
        environment.emplace_back("MIREL_TEST_CONNECT_TO", "huggingface.co:443:127.0.0.1:9");
        program_ = bin / "mirel-desktop";
        start(environment);
    }
    std::filesystem::path models() const { return testing::omniFolder(home_.path()).parent_path(); }

    // A folder of the user's: a file, and a folder with a file.
    static void placeTheUsers(const std::filesystem::path& folder)
    {
        std::filesystem::create_directories(folder / "sub");
        ASSERT_TRUE(writeFileAtomically(folder / "notes.txt", "the user's notes"));
        ASSERT_TRUE(writeFileAtomically(folder / "sub/inner.txt", "the user's inner file"));
    }
    static void expectTheUsers(const std::filesystem::path& folder)
    {
        EXPECT_EQ(readWholeFile(folder / "notes.txt").value_or("<gone>"), "the user's notes");
        EXPECT_EQ(readWholeFile(folder / "sub/inner.txt").value_or("<gone>"), "the user's inner file");
    }

    json download() { return call(1, "download_model", {{"model", testing::kOmni}}); }
};

TEST_F(ModelDownload, ADownloadFolderThatLinksToTheUsersFolderIsNeverClearedThrough)
{
    auto stuff = home_ / "Stuff";
    placeTheUsers(stuff);
    std::filesystem::create_directories(models());
    std::filesystem::create_directory_symlink(stuff, models() / ".downloads");

    startOffline();
    EXPECT_EQ(download(),
        json({{"id", 1},
            {"reject", (models() / ".downloads").string()
                    + " is not a folder of Mirel’s. Move it away, then download the model again."}}));
    expectTheUsers(stuff);
    EXPECT_TRUE(std::filesystem::is_symlink(models() / ".downloads"));
}

// The user's own ".downloads" in a models folder moved to another disk,
// with entries named as Mirel names what it stages: Mirel did not make that
// folder, so it clears nothing there; and the failed download takes away
// the model folder it made.
TEST_F(ModelDownload, TheUsersDownloadFolderInAModelsFolderOnAnotherDiskStays)
{
    auto disk = home_ / "Models";
    auto theirs = disk / ".downloads";
    placeTheUsers(theirs);
    const std::string named = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0";
    const std::string namedFolder = "1A2B3C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D";
    ASSERT_TRUE(writeFileAtomically(theirs / named, "the user's file"));
    std::filesystem::create_directories(theirs / namedFolder);
    ASSERT_TRUE(writeFileAtomically(theirs / namedFolder / named, "the user's file in a folder"));
    std::filesystem::create_directories(models().parent_path());
    std::filesystem::create_directory_symlink(disk, models());

    startOffline();
    EXPECT_EQ(download(),
        json({{"id", 1}, {"reject", "The model hub could not be reached. Try again when you’re online."}}));
    expectTheUsers(theirs);
    EXPECT_EQ(readWholeFile(theirs / named).value_or("<gone>"), "the user's file");
    EXPECT_EQ(readWholeFile(theirs / namedFolder / named).value_or("<gone>"), "the user's file in a folder");
    EXPECT_FALSE(std::filesystem::exists(testing::omniFolder(home_.path())))
        << "the failed download left the model folder it made";
}

} // namespace
} // namespace mirel

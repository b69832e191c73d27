// Removing a model through the page bridge, with the real mirel-llama beside
// the desktop: a user who moved Mirel's models folder to a bigger disk (a
// link to a folder there) and keeps their own weights and notes in the
// model's folder, beside the link to the weights, keeps them.

#include <gtest/gtest.h>

#include "common/fs/files.h"
#include "tests/support/desktop_bridge.h"
#include "tests/support/omni_installation.h"

namespace mirel {
namespace {

using nlohmann::json;

using ModelRemoval = testing::DesktopBridge;

TEST_F(ModelRemoval, TheUsersFilesInTheModelsFolderOnAnotherDiskStay)
{
    auto bin = home_ / "bin";
    auto environment = testing::prepareOmniInstallation(home_.path(), resources_.path(), bin,
        {{"LFM3-Omni-2B-Q4_K_M.gguf", "GGUF the user's weights"}}, json::array(), home_ / "server-log.jsonl");
    program_ = bin / "mirel-desktop";
    auto disk = home_ / "disk/models";
    auto folder = disk / "LiquidAI--LFM3-Omni-2B-GGUF";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(writeFileAtomically(folder / "mine.gguf", "GGUF the user's weights"));
    ASSERT_TRUE(writeFileAtomically(folder / "notes.txt", "the user's notes"));
    std::filesystem::create_symlink(folder / "mine.gguf", folder / "LFM3-Omni-2B-Q4_K_M.gguf");
    ASSERT_TRUE(writeFileAtomically(folder / ".installed", testing::kOmniRevision));
    std::filesystem::create_directories(testing::omniFolder(home_.path()).parent_path().parent_path());
    std::filesystem::create_directory_symlink(disk, testing::omniFolder(home_.path()).parent_path());

    start(environment);
    EXPECT_EQ(call(1, "remove_model", {{"model", testing::kOmni}}), json({{"id", 1}, {"resolve", nullptr}}));
    EXPECT_EQ(readWholeFile(folder / "mine.gguf").value_or("<gone>"), "GGUF the user's weights");
    EXPECT_EQ(readWholeFile(folder / "notes.txt").value_or("<gone>"), "the user's notes");
    // The model is gone all the same.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder / "LFM3-Omni-2B-Q4_K_M.gguf")));
    EXPECT_FALSE(std::filesystem::exists(folder / ".installed"));
}

// Weights of the user's at the catalog's own file names (placed by hand,
// or kept there after the script's advice) are not the model: removing the
// model takes its marker and leaves them where they are.
TEST_F(ModelRemoval, TheUsersWeightsAtTheCatalogsFileNamesStay)
{
    auto bin = home_ / "bin";
    auto environment = testing::prepareOmniInstallation(home_.path(), resources_.path(), bin,
        {{"LFM3-Omni-2B-Q4_K_M.gguf", "GGUF the catalog's weights"}, {"mmproj-LFM3-Omni-2B-F16.gguf", "projector"}},
        json::array(), home_ / "server-log.jsonl");
    program_ = bin / "mirel-desktop";
    auto folder = testing::omniFolder(home_.path());
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(writeFileAtomically(folder / "LFM3-Omni-2B-Q4_K_M.gguf", "GGUF the user's own model"));
    ASSERT_TRUE(writeFileAtomically(folder / "mmproj-LFM3-Omni-2B-F16.gguf", "the user's own projector"));
    ASSERT_TRUE(writeFileAtomically(folder / ".installed", testing::kOmniRevision));

    start(environment);
    EXPECT_EQ(call(1, "remove_model", {{"model", testing::kOmni}}), json({{"id", 1}, {"resolve", nullptr}}));
    EXPECT_EQ(readWholeFile(folder / "LFM3-Omni-2B-Q4_K_M.gguf").value_or("<gone>"), "GGUF the user's own model");
    EXPECT_EQ(readWholeFile(folder / "mmproj-LFM3-Omni-2B-F16.gguf").value_or("<gone>"), "the user's own projector");
    EXPECT_FALSE(std::filesystem::exists(folder / ".installed"));
}

} // namespace
} // namespace mirel

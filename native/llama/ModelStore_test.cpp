/*
 * Checks that a model counts as installed only when its folder holds an ".installed" marker whose
 * text is exactly the revision and every catalog file has its catalog size. The test walks one
 * folder through each state in turn.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "native/llama/ModelStore.h"
#include "tests/support/child_harness.h"

namespace mirel::llama {
namespace {

Model abcModel()
{
    Model model;
    model.id = "acme/tiny-model";
    model.revision = "rev1";
    // Each file below has three bytes, so downloadBytes is their sum, 6.
    model.minimumMemoryGB = 8;
    model.files = {{"a.gguf", 3, "f2ba8f84ab5c1bce84a7b441cb1959cfc7093b7f", false},
        {"b.gguf", 3, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", true}};
    model.downloadBytes = 6;
    return model;
}

// Gives each test a fresh temporary directory as the store root. The directory is declared before
// the store, so it exists when the store is built from its path.
class ModelStoreTest : public ::testing::Test {
protected:
    ModelStoreTest()
        : store(dir.path())
    {
    }

    void put(const std::filesystem::path& relative, const std::string& content)
    {
        auto path = dir / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }

    testing::TempDir dir;
    ModelStore store;
};

TEST_F(ModelStoreTest, InstalledNeedsTheExactRevisionAndEverySize)
{
    Model model = abcModel();
    // The "/" in the id becomes "--" in the folder name.
    EXPECT_EQ(store.modelFolder(model), dir / "acme--tiny-model");
    put("acme--tiny-model/a.gguf", "abc");
    put("acme--tiny-model/b.gguf", "abc");
    EXPECT_FALSE(store.installed(model)); // no marker
    put("acme--tiny-model/.installed", "rev1\n");
    EXPECT_FALSE(store.installed(model)); // a line break is not the revision
    put("acme--tiny-model/.installed", "rev1");
    EXPECT_TRUE(store.installed(model));
    // One byte too many in a single file is enough to make the model not installed again.
    put("acme--tiny-model/b.gguf", "abcd");
    EXPECT_FALSE(store.installed(model));
}

} // namespace
} // namespace mirel::llama

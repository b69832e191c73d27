/*
 * Tests Runtime's storage answers against a fresh temporary folder: the installed test, file
 * verification, the offered context sizes, the default size chosen from memory, and the saving and
 * reading of stored sizes. Each test builds a Runtime over that folder that knows only abcModel,
 * on a machine of 16 GiB. Files are written straight into the folder with put, so each case sets
 * up the disk exactly as it wants.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "common/fs/files.h"
#include "native/llama/Runtime.h"
#include "native/llama/Sentences.h"
#include "tests/support/child_harness.h"

namespace mirel::llama {
namespace {

constexpr std::uint64_t kGiB = 1073741824;

// GPU budget equals memory, and free space is forced to 500 GiB, so no test depends on the real
// disk.
Hardware machineWith(std::uint64_t memoryGiB)
{
    Hardware hardware;
    hardware.memoryBytes = memoryGiB * kGiB;
    hardware.gpuBudgetBytes = hardware.memoryBytes;
    hardware.cores = 8;
    hardware.device = "Test CPU";
    hardware.freeBytesOverride = 500 * static_cast<std::int64_t>(kGiB);
    return hardware;
}

// Two files of three bytes each; downloadBytes is their sum, 6.
Model abcModel()
{
    Model model;
    model.id = "acme/tiny-model";
    model.revision = "rev1";
    model.minimumMemoryGB = 8;
    model.files = {{"a.gguf", 3, "f2ba8f84ab5c1bce84a7b441cb1959cfc7093b7f", false},
        {"b.gguf", 3, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", true}};
    model.downloadBytes = 6;
    return model;
}

class ModelStorageTest : public ::testing::Test {
protected:
    ModelStorageTest()
        : runtime(dir.path(), {abcModel()})
    {
        runtime.setHardware(machineWith(16));
    }

    // Makes the parent folders first; the binary stream writes the content byte for byte, so a
    // trailing line break stays in the file.
    void put(const std::filesystem::path& relative, const std::string& content)
    {
        auto path = dir / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }

    testing::TempDir dir;
    Runtime runtime;
};

TEST_F(ModelStorageTest, InstalledNeedsTheExactRevisionAndEverySize)
{
    Model model = abcModel();
    // The "/" in the id becomes "--" in the folder name.
    EXPECT_EQ(runtime.modelFolder(model), dir / "acme--tiny-model");
    put("acme--tiny-model/a.gguf", "abc");
    put("acme--tiny-model/b.gguf", "abc");
    EXPECT_FALSE(runtime.installed(model)); // no marker
    put("acme--tiny-model/.installed", "rev1\n");
    EXPECT_FALSE(runtime.installed(model)); // a line break is not the revision
    put("acme--tiny-model/.installed", "rev1");
    EXPECT_TRUE(runtime.installed(model));
    // Four bytes where three are recorded: the marker alone does not keep the model installed.
    put("acme--tiny-model/b.gguf", "abcd");
    EXPECT_FALSE(runtime.installed(model));
}

TEST_F(ModelStorageTest, VerifyUsesGitBlobIdOrSha256AndChecksTheSizeFirst)
{
    Model model = abcModel();
    put("a.gguf", "abc");
    // The same three-byte file passes against both records, one for each of the two hash forms the
    // test name gives.
    EXPECT_EQ(runtime.verify(dir / "a.gguf", model.files[0]), true);
    EXPECT_EQ(runtime.verify(dir / "a.gguf", model.files[1]), true);
    ModelFile plainSha1 = model.files[0];
    plainSha1.hash = "a9993e364706816aba3e25717850c26c9cd0d89d";
    // A hash that fits neither form gives false, not an error.
    EXPECT_EQ(runtime.verify(dir / "a.gguf", plainSha1), false);
    put("long.gguf", "abcd");
    EXPECT_EQ(runtime.verify(dir / "long.gguf", model.files[0]), false);
    // A missing file and a negative recorded size also give false rather than an error.
    EXPECT_EQ(runtime.verify(dir / "missing.gguf", model.files[0]), false);
    ModelFile negative = model.files[0];
    negative.size = -1;
    EXPECT_EQ(runtime.verify(dir / "a.gguf", negative), false);
}

TEST_F(ModelStorageTest, ContextChoices)
{
    // 20000 stops at 16384, the largest size not above it; 2048 is below 4096, so nothing is
    // offered.
    const std::pair<std::optional<std::int64_t>, std::vector<std::int64_t>> cases[] = {
        {std::nullopt, {4096, 8192}}, {16384, {4096, 8192, 16384}}, {20000, {4096, 8192, 16384}},
        {65536, {4096, 8192, 16384, 32768, 65536}}, {2048, {}}};
    for (const auto& [maxContext, expected] : cases) {
        Model model = abcModel();
        model.maxContext = maxContext;
        EXPECT_EQ(runtime.contextChoices(model), expected);
    }
}

TEST_F(ModelStorageTest, DefaultContextSizeFollowsMemory)
{
    struct Case {
        std::uint64_t memoryGiB;
        std::optional<std::int64_t> maxContext;
        std::int64_t expected;
    };
    // 16 GiB caps at 8192 and 8 GiB at 4096; 32 GiB caps at 16384 even with 65536 allowed; a
    // maximum of 2048 leaves no choices, so 4096.
    const Case cases[] = {{16, std::nullopt, 8192}, {8, std::nullopt, 4096}, {32, 65536, 16384}, {32, 2048, 4096}};
    for (const auto& c : cases) {
        runtime.setHardware(machineWith(c.memoryGiB));
        Model model = abcModel();
        model.maxContext = c.maxContext;
        EXPECT_EQ(runtime.contextSize(model), c.expected) << c.memoryGiB;
    }
}

TEST_F(ModelStorageTest, StoredSizesAreKeptCheckedAndFallBack)
{
    Model model = abcModel();
    // 12000 is not among the offered sizes, so nothing is written.
    auto refused = runtime.saveContext(12000, model);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), sentences::kChooseSupportedContextSize);
    EXPECT_FALSE(std::filesystem::exists(dir / "context-settings.json"));

    put("context-settings.json", R"({"other/model":16384})");
    ASSERT_TRUE(runtime.saveContext(8192, model));
    // The other model's entry survives, and the keys come out in order.
    EXPECT_EQ(*readWholeFile(dir / "context-settings.json"), R"({"acme/tiny-model":8192,"other/model":16384})");
    EXPECT_EQ(runtime.contextSize(model), 8192);

    // A stored size the model no longer allows falls back below the default.
    put("context-settings.json", R"({"acme/tiny-model":32768})");
    model.maxContext = 16384;
    // 32768 is beyond the new maximum; the fallback is min(16384, 8192) = 8192 on 16 GiB.
    EXPECT_EQ(runtime.contextSize(model), 8192);

    // A damaged settings file counts as empty, and its entries are lost at the next save.
    put("context-settings.json", R"({"acme/tiny-model":"big","other/model":4096})");
    // One non-integer value makes the whole file count as empty, so the default of 8192 applies.
    EXPECT_EQ(runtime.contextSize(model), 8192);
    ASSERT_TRUE(runtime.saveContext(4096, model));
    EXPECT_EQ(*readWholeFile(dir / "context-settings.json"), R"({"acme/tiny-model":4096})");
}

} // namespace
} // namespace mirel::llama

/*
 * Checks ContextSizes against a fresh temporary folder per test. Memory figures come from
 * MachineProfile ratings of a given size in GiB. The cases cover the allowed sizes, the
 * memory-based default, and how stored sizes are written, checked and dropped.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "common/fs/files.h"
#include "native/llama/ContextSizes.h"
#include "native/llama/MachineProfile.h"
#include "native/llama/Sentences.h"
#include "tests/support/child_harness.h"

namespace mirel::llama {
namespace {

// Bytes in one GiB.
constexpr std::uint64_t kGiB = 1073741824;

// The memory a machine of `memoryGiB` is rated with.
double memoryOf(std::uint64_t memoryGiB)
{
    Hardware hardware;
    hardware.memoryBytes = memoryGiB * kGiB;
    hardware.gpuBudgetBytes = hardware.memoryBytes;
    hardware.cores = 8;
    hardware.device = "Test CPU";
    return MachineProfile::from(hardware, 500 * static_cast<std::int64_t>(kGiB)).memoryGB;
}

Model tinyModel()
{
    Model model;
    model.id = "acme/tiny-model";
    model.revision = "rev1";
    return model;
}

// put writes the settings file's raw text, damaged text included, bypassing save.
class ContextSizesTest : public ::testing::Test {
protected:
    void put(const std::string& content)
    {
        std::ofstream(dir / "context-settings.json", std::ios::binary) << content;
    }

    testing::TempDir dir;
    ContextSizes sizes{dir.path()};
};

TEST(ContextSizes, Choices)
{
    // 20000 is no step, so 16384 is the largest offered; 2048 is below 4096, so nothing is
    // offered.
    const std::pair<std::optional<std::int64_t>, std::vector<std::int64_t>> cases[] = {
        {std::nullopt, {4096, 8192}}, {16384, {4096, 8192, 16384}}, {20000, {4096, 8192, 16384}},
        {65536, {4096, 8192, 16384, 32768, 65536}}, {2048, {}}};
    for (const auto& [maxContext, expected] : cases) {
        Model model = tinyModel();
        model.maxContext = maxContext;
        EXPECT_EQ(ContextSizes::choices(model), expected);
    }
}

TEST_F(ContextSizesTest, DefaultSizeFollowsMemory)
{
    struct Case {
        std::uint64_t memoryGiB;
        std::optional<std::int64_t> maxContext;
        std::int64_t expected;
    };
    // Expected values: 16 GiB with no maxContext gives min(8192, cap 8192). 8 GiB gives the 4096
    // cap. 32 GiB with 65536 gives the 16384 cap. A 2048 model offers nothing, which gives 4096.
    const Case cases[] = {{16, std::nullopt, 8192}, {8, std::nullopt, 4096}, {32, 65536, 16384}, {32, 2048, 4096}};
    for (const auto& c : cases) {
        Model model = tinyModel();
        model.maxContext = c.maxContext;
        EXPECT_EQ(sizes.size(model, memoryOf(c.memoryGiB)), c.expected) << c.memoryGiB;
    }
}

TEST_F(ContextSizesTest, StoredSizesAreKeptCheckedAndFallBack)
{
    Model model = tinyModel();
    const double memory = memoryOf(16);
    // 12000 is not offered, so the refusal comes before any write and no file appears.
    auto refused = sizes.save(12000, model);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), sentences::kChooseSupportedContextSize);
    EXPECT_FALSE(std::filesystem::exists(dir / "context-settings.json"));

    put(R"({"other/model":16384})");
    ASSERT_TRUE(sizes.save(8192, model));
    // Keys come out sorted, as the std::map holds them, with no spaces.
    EXPECT_EQ(*readWholeFile(dir / "context-settings.json"), R"({"acme/tiny-model":8192,"other/model":16384})");
    EXPECT_EQ(sizes.size(model, memory), 8192);

    // A stored size the model no longer allows falls back below the default.
    put(R"({"acme/tiny-model":32768})");
    model.maxContext = 16384;
    // 32768 is above the new maxContext of 16384, so it is not offered; the result is the 8192
    // fallback for 16 GiB.
    EXPECT_EQ(sizes.size(model, memory), 8192);

    // A damaged settings file counts as empty, and its entries are lost at the next save.
    put(R"({"acme/tiny-model":"big","other/model":4096})");
    EXPECT_EQ(sizes.size(model, memory), 8192);
    ASSERT_TRUE(sizes.save(4096, model));
    EXPECT_EQ(*readWholeFile(dir / "context-settings.json"), R"({"acme/tiny-model":4096})");
}

} // namespace
} // namespace mirel::llama

/*
 * Checks MachineProfile against small hand-built machines and models: the exact memory boundary
 * and the core minimum for compatibility, both headroom limits and the recommended memory for
 * comfort, and the score formula with and without a device. It also checks that score and
 * fitsFreeSpace fail on numbers too large to add. Two helpers build a Hardware and a Model holding
 * only the fields these checks read.
 */
#include <gtest/gtest.h>

#include <limits>

#include "native/llama/MachineProfile.h"

namespace mirel::llama {
namespace {

constexpr std::uint64_t kGiB = 1073741824;

// Passing false for device leaves it empty, which makes the profile unsupported.
Hardware machine(std::uint64_t memory, std::uint64_t budget, std::int64_t cores = 8, bool device = true)
{
    Hardware hardware;
    hardware.memoryBytes = memory;
    hardware.gpuBudgetBytes = budget;
    hardware.cores = cores;
    if (device)
        hardware.device = "Test CPU";
    return hardware;
}

// Optional fields stay unset, so their defaults apply: recommended memory equals the minimum, one
// core, quality rank 0 and the chat capability.
Model model(std::int64_t minimumGB, std::int64_t downloadBytes)
{
    Model m;
    m.id = "acme/m";
    m.minimumMemoryGB = minimumGB;
    m.downloadBytes = downloadBytes;
    return m;
}

TEST(MachineProfile, CompatibilityAtTheMemoryBoundaryAndCores)
{
    auto exact = MachineProfile::from(machine(16 * kGiB, 16 * kGiB), 0);
    // One byte under 16 GiB gives memoryGB just below 16, which fails the >= 16 check.
    auto less = MachineProfile::from(machine(16 * kGiB - 1, 16 * kGiB), 0);
    EXPECT_TRUE(exact.compatible(model(16, 1)));
    EXPECT_FALSE(less.compatible(model(16, 1)));

    auto oneCore = MachineProfile::from(machine(16 * kGiB, 16 * kGiB, 1), 0);
    Model m = model(8, 1);
    EXPECT_TRUE(oneCore.compatible(m));
    m.minimumCPUCores = 2;
    EXPECT_FALSE(oneCore.compatible(m));
}

TEST(MachineProfile, ComfortNeedsHeadroomInBothBudgets)
{
    Model m = model(8, static_cast<std::int64_t>(5 * kGiB));
    m.recommendedMemoryGB = 16;
    EXPECT_TRUE(MachineProfile::from(machine(16 * kGiB, 10 * kGiB), 0).comfortable(m));
    // 70% of 16 GiB is 11.2, but the 6.5 GiB budget is below the 7 GiB needed, so the budget alone
    // rejects it.
    EXPECT_FALSE(MachineProfile::from(machine(16 * kGiB, 6 * kGiB + kGiB / 2), 0).comfortable(m));
    m.recommendedMemoryGB = 17;
    // A recommended 17 GB exceeds the 16 GB of memory, although both headroom limits still pass.
    EXPECT_FALSE(MachineProfile::from(machine(16 * kGiB, 10 * kGiB), 0).comfortable(m));
}

TEST(MachineProfile, Scores)
{
    auto roomy = MachineProfile::from(machine(64 * kGiB, 64 * kGiB), 0);
    // A 1024 GB minimum makes the model incompatible and so not comfortable, leaving 4 × 100 − 3.
    Model ranked = model(1024, static_cast<std::int64_t>(3 * kGiB));
    ranked.qualityRank = 100;
    EXPECT_EQ(*roomy.score(ranked), 400 - 3);

    Model comfortable = model(8, static_cast<std::int64_t>(3 * kGiB));
    EXPECT_EQ(*roomy.score(comfortable), 997);

    // 1073741823 bytes truncates to 0 whole GiB; one byte more counts as 1.
    EXPECT_EQ(*roomy.score(model(1024, 1073741823)), 0);
    EXPECT_EQ(*roomy.score(model(1024, 1073741824)), -1);

    auto noDevice = MachineProfile::from(machine(64 * kGiB, 64 * kGiB, 8, false), 0);
    EXPECT_FALSE(noDevice.supported);
    EXPECT_EQ(noDevice.gpuBudgetGB, 0);
    EXPECT_FALSE(noDevice.compatible(comfortable));
    EXPECT_FALSE(noDevice.comfortable(comfortable));
    comfortable.qualityRank = 10;
    // Without a device the comfort bonus is lost, but rank and download still count: 4 × 10 − 3.
    EXPECT_EQ(*noDevice.score(comfortable), 40 - 3);
}

TEST(MachineProfile, NumbersTooLargeFailInsteadOfOverflowing)
{
    auto profile = MachineProfile::from(machine(64 * kGiB, 64 * kGiB), 1'000);
    Model huge = model(8, 1);
    // Four times max/2 overflows in the multiplication.
    huge.qualityRank = std::numeric_limits<std::int64_t>::max() / 2;
    EXPECT_FALSE(profile.score(huge));
    Model negative = model(8, std::numeric_limits<std::int64_t>::max());
    // min/4 × 4 equals min exactly, so the overflow comes from subtracting about 8.6 billion GiB.
    negative.qualityRank = std::numeric_limits<std::int64_t>::min() / 4;
    EXPECT_FALSE(profile.score(negative));
    EXPECT_FALSE(fitsFreeSpace(model(8, std::numeric_limits<std::int64_t>::max()), 1'000));
    // 1 + 1073741824 = 1073741825 must be strictly below the free bytes, so 1073741826 passes and
    // 1073741825 fails.
    EXPECT_EQ(*fitsFreeSpace(model(8, 1), 1073741826), true);
    EXPECT_EQ(*fitsFreeSpace(model(8, 1), 1073741825), false);
}

} // namespace
} // namespace mirel::llama

/*
 * Turns a hardware measurement into GiB figures and rates catalog models against them. compatible
 * needs a device, the minimum memory and the minimum cores. comfortable adds the recommended
 * memory and a headroom test: the download plus 2 GiB must fit both 70% of memory and the GPU
 * budget. score and fitsFreeSpace use checked 64-bit integer arithmetic and return the
 * catalog-number-too-large sentence rather than overflowing.
 */
#include "native/llama/MachineProfile.h"

#include <algorithm>

#include "native/llama/Sentences.h"

namespace mirel::llama {

namespace {

// The double converts bytes to fractional GiB for memory figures; the integer keeps byte sums
// exact.
constexpr double kGiB = 1073741824.0;
constexpr std::int64_t kOneGiB = 1073741824;

tl::unexpected<std::string> tooLarge()
{
    return tl::make_unexpected(std::string(sentences::kCatalogNumberTooLarge));
}

} // namespace

MachineProfile MachineProfile::from(const Hardware& hardware, std::int64_t freeBytes)
{
    MachineProfile profile;
    profile.supported = hardware.device.has_value();
    profile.deviceName = hardware.device;
    profile.memoryGB = static_cast<double>(hardware.memoryBytes) / kGiB;
    // A profile without a device reports a GPU budget of 0.
    profile.gpuBudgetGB = profile.supported ? static_cast<double>(hardware.gpuBudgetBytes) / kGiB : 0;
    profile.cores = hardware.cores;
    profile.freeBytes = freeBytes;
    return profile;
}

bool MachineProfile::compatible(const Model& model) const
{
    return supported && memoryGB >= static_cast<double>(model.minimumMemoryGB) && cores >= model.minimumCoresOrDefault();
}

bool MachineProfile::comfortable(const Model& model) const
{
    if (!compatible(model) || memoryGB < static_cast<double>(model.recommendedMemoryOrDefault()))
        return false;
    // Example: a 5 GiB download needs 7; with 16 GiB memory and a 10 GiB budget the limit is
    // min(11.2, 10) = 10 and it fits, while a 6.5 GiB budget rejects it.
    double needed = static_cast<double>(model.downloadBytes) / kGiB + 2;
    return needed <= std::min(0.7 * memoryGB, gpuBudgetGB);
}

tl::expected<std::int64_t, std::string> MachineProfile::score(const Model& model) const
{
    std::int64_t quality = 0;
    // Rank 100 gives 400; an absent rank counts as 0.
    if (__builtin_mul_overflow(model.qualityRankOrDefault(), std::int64_t{4}, &quality))
        return tooLarge();
    std::int64_t result = 0;
    // The comfort bonus is added, then whole GiB of download are subtracted: rank 0, comfortable,
    // 3 GiB gives 1000 − 3 = 997.
    if (__builtin_add_overflow(quality, comfortable(model) ? 1000 : 0, &result))
        return tooLarge();
    // Division truncates towards zero, as the score's definition asks.
    if (__builtin_sub_overflow(result, model.downloadBytes / kOneGiB, &result))
        return tooLarge();
    return result;
}

tl::expected<bool, std::string> fitsFreeSpace(const Model& model, std::int64_t freeBytes)
{
    std::int64_t needed = 0;
    // The comparison is strict: a 1-byte download needs more than 1073741825 free bytes.
    if (__builtin_add_overflow(model.downloadBytes, kOneGiB, &needed))
        return tooLarge();
    return needed < freeBytes;
}

} // namespace mirel::llama

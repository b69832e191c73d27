#pragma once
// What the machine offers for local inference. On Linux the model runs on
// the CPU from system memory: the device is the processor (named from
// /proc/cpuinfo), and the budget for model weights is the physical memory.
// Tests replace the measurement with MIREL_TEST_HARDWARE_PROFILE.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace mirel::llama {

struct Hardware {
    std::uint64_t memoryBytes = 0;
    std::uint64_t gpuBudgetBytes = 0;
    std::int64_t cores = 0;
    std::optional<std::string> device; // none: no usable device
    std::optional<std::int64_t> freeBytesOverride;
};

// The machine's profile, or the test profile when the hook is set.
const Hardware& currentHardware();

// Free bytes of the file system that holds `path`, none when unknown.
std::optional<std::int64_t> freeBytesOfVolume(const std::filesystem::path& path);

// Parses a test profile (see common/test_hooks.h); none when it does not parse.
std::optional<Hardware> parseHardwareProfile(const std::string& json);

} // namespace mirel::llama

#pragma once
// The hardware measurement that decides whether a model can run here,
// whether it runs with headroom, and how attractive it is.

#include <cstdint>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "native/llama/Hardware.h"
#include "native/llama/Model.h"

namespace mirel::llama {

struct MachineProfile {
    double memoryGB = 0;
    double gpuBudgetGB = 0;
    std::int64_t cores = 0;
    std::int64_t freeBytes = 0;
    bool supported = false;
    std::optional<std::string> deviceName;

    static MachineProfile from(const Hardware& hardware, std::int64_t freeBytes);

    bool compatible(const Model& model) const;
    bool comfortable(const Model& model) const;
    // 4 × quality rank + 1000 when comfortable − whole GiB of download.
    // Fails only for numbers of the shipped catalog too large to add up.
    [[nodiscard]] tl::expected<std::int64_t, std::string> score(const Model& model) const;
};

// downloadBytes + 1 GiB < freeBytes, or a failure for sizes too large to add.
[[nodiscard]] tl::expected<bool, std::string> fitsFreeSpace(const Model& model, std::int64_t freeBytes);

} // namespace mirel::llama

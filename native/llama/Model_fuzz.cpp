#include <cstddef>
#include <cstdint>
#include <string_view>

#include "native/llama/CatalogValidation.h"
#include "native/llama/MachineProfile.h"
#include "native/llama/Model.h"

// A catalog document is decoded, validated, rated and written back; none of
// it may crash or overflow, whatever numbers and texts it holds.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace mirel::llama;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto models = decodeModelList(text);
    if (!models)
        return 0;
    (void)CatalogValidation::models(*models);
    Hardware hardware;
    hardware.memoryBytes = 17179869184;
    hardware.gpuBudgetBytes = 17179869184;
    hardware.cores = 8;
    hardware.device = "Fuzz CPU";
    auto profile = MachineProfile::from(hardware, 100'000'000'000);
    for (const auto& model : *models) {
        (void)profile.score(model);
        (void)fitsFreeSpace(model, profile.freeBytes);
        (void)model.folderName();
    }
    (void)encodeModelList(*models);
    return 0;
}

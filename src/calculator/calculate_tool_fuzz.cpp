#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "src/calculator/calculate_tool.h"

// Expressions are written by the model: whatever they hold, the tool must
// answer with a result or a sentence.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string expression(reinterpret_cast<const char*>(data), size);
    nlohmann::json result = mirel_desktop_lib::calculator::run_calculate(nlohmann::json{{"expression", expression}});
    if (result.size() != 1 || !(result.contains("result") || result.contains("error")))
        std::abort();
    if (result.contains("error") && size > mirel_desktop_lib::calculator::kMaxExpressionBytes
        && result["error"] != "Expression is too long")
        std::abort();
    return 0;
}

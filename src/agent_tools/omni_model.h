#pragma once
// The one local model of this version. The tool loop, summaries, local audio
// and the model commands accept it alone, compared byte for byte. It lives
// with the agent tools, the lowest library that needs it, so that the
// desktop's own code can use it without the tools reaching up into it.

#include <string_view>

namespace mirel_desktop_lib::agent_tools {

inline constexpr std::string_view kOmniModel = "LiquidAI/LFM3-Omni-2B-GGUF";

} // namespace mirel_desktop_lib::agent_tools

#pragma once
// The executor of the Gmail and Calendar tools. Only its entry is here: the
// argument check against the turn's tools, which refuses a tool that was not
// offered, and the split of the name into service and operation. No Google
// connection exists yet, so no Google tool is ever offered and every call
// ends at the check.

#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "src/agent_tools/tool_definitions.h"

namespace mirel::agent_tools {

tl::expected<nlohmann::json, std::string> execute_google_tool(
    std::string_view name, const nlohmann::json& arguments, const ToolDefinitions& tools);

} // namespace mirel::agent_tools

#include "src/agent_tools/google_tool.h"

#include "src/agent_tools/tool_arguments.h"
#include "src/sentences.h"

namespace mirel::agent_tools {

tl::expected<nlohmann::json, std::string> execute_google_tool(
    std::string_view name, const nlohmann::json& arguments, const ToolDefinitions& tools)
{
    if (auto checked = check_tool_arguments(tools, name, arguments); !checked)
        return tl::make_unexpected(checked.error());
    if (name.find('_') == std::string_view::npos)
        return tl::make_unexpected(std::string(sentences::kInvalidToolName));
    // Reached only with a Google tool in the pack, which needs a connected
    // account; until the connection code exists that cannot happen, and the
    // model is told the tool is not available rather than that it worked.
    return tl::make_unexpected(std::string(sentences::kToolNotAvailable));
}

} // namespace mirel::agent_tools

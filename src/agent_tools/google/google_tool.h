#pragma once
// The executor of the Gmail and Calendar tools the tool loop routes here:
// the read tools answer with a small JSON value; a proposal tool is shown to
// the user for review and, only once approved, the reviewed change (never
// the model's arguments) is carried out. Failures are the sentences the
// model is given as {"error": ...}.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "src/agent_tools/tool_definitions.h"
#include "src/agent_tools/google/google_room.h"
#include "src/shell/app.h"

namespace mirel_desktop_lib::agent_tools {

[[nodiscard]] tl::expected<nlohmann::json, std::string> execute_google_tool(const GoogleRoom& room, const shell::AppHandle& app,
    std::string_view name, const nlohmann::json& arguments, const agent_tools::ToolDefinitions& tools,
    const std::optional<std::string>& conversation_id, std::stop_token stop = {});

} // namespace mirel_desktop_lib::agent_tools

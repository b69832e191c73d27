#pragma once
// The function definitions that tell the model which tools it may call:
//   {"type": "function", "function": {"name", "description", "parameters"}}
// with "parameters" = {"type": "object", "properties", "required",
// "additionalProperties": false}. nlohmann::json keeps members sorted, so
// the written text is the same for every turn.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mirel_desktop_lib::agent_tools {

// One turn's tool pack, in the order the model sees it.
using ToolDefinitions = std::vector<nlohmann::json>;

// The capability flags that a connected Google service granted.
struct Capabilities {
    bool read = false;
    bool write = false;
    bool calendars = false;
    bool modify = false;
};

// {"type": "string", "description": description}
nlohmann::json string_property(std::string_view description);

// A complete tool definition; `required` is copied in its order.
nlohmann::json function_tool(std::string_view name, std::string_view description, nlohmann::json properties,
    const std::vector<std::string>& required);

// The tools of one connected service, in offering order: search and read
// (read), gmail_mark_read (gmail, modify), gmail_unread_count (gmail, read),
// calendar_list (calendars), then the proposal tools (write). A service other
// than "calendar" and "gmail", or one without an account, yields nothing.
ToolDefinitions build_service_tools(
    std::string_view service, const std::optional<std::string>& account, const Capabilities& flags);

// The always-offered arithmetic tool.
nlohmann::json calculate_definition();
// The screenshot tool, offered only with screen access.
nlohmann::json capture_screen_definition();

// The "function"."name" of a definition, or nothing when either is missing
// or not of the right type.
std::optional<std::string_view> tool_name(const nlohmann::json& definition);

// Whether a definition named `name` is among `tools`.
bool offers_tool(const ToolDefinitions& tools, std::string_view name);

} // namespace mirel_desktop_lib::agent_tools

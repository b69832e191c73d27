#pragma once
// The check every tool call's arguments pass before the tool runs, and the
// readers that tools use for their text arguments.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "src/agent_tools/tool_definitions.h"

namespace mirel_desktop_lib::agent_tools {

// The largest arguments object, as compact JSON text, that a tool accepts.
inline constexpr std::size_t kMaxArgumentBytes = 110'000;

// Nothing when `arguments` suit the definition of `name` in `tools`: the tool
// is offered, the arguments are an object of at most kMaxArgumentBytes, every
// required member is present and every member is declared with a matching
// type ("string", or "integer" within its bounds). Otherwise the sentence of
// the first failed check; members are checked in ascending key order.
[[nodiscard]] tl::expected<void, std::string> check_tool_arguments(
    const ToolDefinitions& tools, std::string_view name, const nlohmann::json& arguments);

// The text under `key`, or the empty text when the arguments are not an
// object or the member is absent or not a text.
std::string arg_string(const nlohmann::json& arguments, std::string_view key);

// The text under `key`, or nothing when it is absent, not a text or empty.
std::optional<std::string> arg_optional_string(const nlohmann::json& arguments, std::string_view key);

} // namespace mirel_desktop_lib::agent_tools

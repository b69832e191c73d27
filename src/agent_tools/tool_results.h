#pragma once
// What goes back to the model for each executed call: the result text (cut
// down when it is too long), the tool message that carries it, the route a
// call takes by its name, and the checks a capture_screen call passes first.

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "src/agent_tools/tool_definitions.h"
#include "src/agent_tools/tool_pack.h"

namespace mirel_desktop_lib::agent_tools {

// A longer result text is replaced by a wrapper holding its first
// kTruncatedResultCharacters characters and a note for the model.
inline constexpr std::size_t kMaxToolResultBytes = 24'000;
inline constexpr std::size_t kTruncatedResultCharacters = 12'000;
inline constexpr std::size_t kMaxImagesPerMessage = 4;

// The compact JSON text of `result`; over kMaxToolResultBytes it becomes the
// text of {"content": <its first 12,000 scalar values>, "note": …,
// "truncated": true}.
std::string tool_result_text(const nlohmann::json& result);

// {"content": result_text, "role": "tool", "tool_call_id": id}
nlohmann::json tool_message(std::string_view id, std::string_view result_text);

// {"error": text}
nlohmann::json error_result(std::string_view text);

// The result of a screenshot that is now attached to the user's message.
nlohmann::json captured_result();

enum class ToolRoute {
    CaptureScreen,
    Calculate,
    Google, // a gmail_ or calendar_ tool whose switch is on now
    Disabled, // anything else: {"error": kServiceDisabled}
};

// The route of a call by its name, with the switches as they read at the
// moment of the call.
ToolRoute route_tool_call(std::string_view name, const AccessFlags& access);

// The checks a capture_screen call passes before a screenshot is taken:
// offered in this turn, no arguments, none requested yet in this turn, and
// fewer than four images on the message.
[[nodiscard]] tl::expected<void, std::string> check_capture_call(const ToolDefinitions& tools, const nlohmann::json& arguments,
    bool screenshot_requested, std::size_t image_count);

} // namespace mirel_desktop_lib::agent_tools

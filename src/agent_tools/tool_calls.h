#pragma once
// The tool calls of one model answer and the limits of a turn: at most 9
// requests to the model, at most 8 calls in one answer and in the whole turn.
// Every check ends the turn with its sentence; a tool's own failure does not
// (it goes back to the model as that call's {"error": text}).

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace mirel_desktop_lib::agent_tools {

inline constexpr int kRoundLimit = 9;
inline constexpr std::size_t kMaxToolCalls = 8;
inline constexpr std::size_t kMaxToolCallIdBytes = 128;
inline constexpr std::size_t kMaxToolArgumentTextBytes = 110'000;
// Tool arguments are flat objects of texts and numbers. Deeper values are
// refused before they are built, because copying, comparing and writing a
// JSON value recurses once per level.
inline constexpr std::size_t kMaxToolArgumentNesting = 64;

// One tool call of a model answer.
struct ToolCall {
    std::string id;
    std::string name;
    nlohmann::json arguments; // always an object
};

// The calls of an answer's "message" object: none when "tool_calls" is
// missing, null or empty; otherwise every element checked in order (id of 1
// to 128 bytes and unique in this answer, "type" "function", a text name,
// arguments text of at most 110,000 bytes that parses as a JSON object).
[[nodiscard]] tl::expected<std::vector<ToolCall>, std::string> parse_tool_calls(const nlohmann::json& message);

// Counts an answer's calls into the turn's total: the new total, or the
// tool-limit sentence when it would pass 8 (then none of them runs).
[[nodiscard]] tl::expected<std::size_t, std::string> accept_tool_calls(std::size_t total_so_far, std::size_t calls);

// Whether another request may go to the model after `rounds_made` requests;
// the tool-limit sentence once 9 have been made.
[[nodiscard]] tl::expected<void, std::string> check_round_limit(int rounds_made);

} // namespace mirel_desktop_lib::agent_tools

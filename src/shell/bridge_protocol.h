#pragma once
// The JSON-lines page bridge, one compact sorted-key object per line.
//   in:  {"id":N,"invoke":"<command>","args":{...},"window":"main"}
//        {"menu":"<item id>"}   {"close":"<window label>"}
//   out: {"id":N,"resolve":<value>}  {"id":N,"reject":"<sentence>"}
//        {"event":"<name>","payload":<value>}

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace mirel_desktop_lib::shell {

struct BridgeInvoke {
    nlohmann::json id;
    std::string command;
    nlohmann::json args = nlohmann::json::object();
    std::string window = "main";
};
struct BridgeMenu {
    std::string item;
};
struct BridgeClose {
    std::string window;
};
using BridgeRequest = std::variant<BridgeInvoke, BridgeMenu, BridgeClose>;

struct BridgeError {
    std::optional<nlohmann::json> id; // present when the line named one: it is answered
    std::string message;
};

// Deeper requests are refused before parsing.
inline constexpr std::size_t kMaxBridgeDepth = 512;

// Reads one line of the bridge. A line refused is answered by its id
// whenever one can be read, even from a line that is not JSON. Never throws.
[[nodiscard]] tl::expected<BridgeRequest, BridgeError> parse_bridge_line(std::string_view line);

std::string bridge_resolve_line(const nlohmann::json& id, const nlohmann::json& value);
// The value's object keys stay in the order they were inserted.
std::string bridge_resolve_ordered_line(const nlohmann::json& id, const nlohmann::ordered_json& value);
std::string bridge_reject_line(const nlohmann::json& id, std::string_view sentence);
std::string bridge_event_line(std::string_view name, const nlohmann::json& payload);

} // namespace mirel_desktop_lib::shell

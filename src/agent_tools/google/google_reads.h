#pragma once
// The Gmail and Calendar read tools: each holds the Google operation slot
// from its token request to the end of its requests, makes them one after
// another on one connection, and shapes Google's answer into a small value
// for the model. Failures are the sentences the model is given.

#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "common/time/clock.h"
#include "src/connections/connections.h"

namespace mirel_desktop_lib::agent_tools {

using ToolResult = tl::expected<nlohmann::json, std::string>;

// Every read tool gets the same three things.
struct ReadContext {
    connections::Connections& connections;
    const mirel::Clock& clock;
    std::stop_token stop;
};

// gmail_search, calendar_search: {"items": [...], "next": token or null}.
[[nodiscard]] ToolResult google_search(const ReadContext& context, std::string_view service, const nlohmann::json& arguments);
// gmail_read: {"id", "title", "detail"} with the message's plain text.
[[nodiscard]] ToolResult gmail_read(const ReadContext& context, std::string_view service, const nlohmann::json& arguments);
// calendar_read: the event as Google returns it for the fields asked.
[[nodiscard]] ToolResult calendar_read(const ReadContext& context, const nlohmann::json& arguments);
// calendar_list: one item per calendar, over at most 20 pages.
[[nodiscard]] ToolResult calendar_list(const ReadContext& context);
// gmail_unread_count: {"unread_messages": n}.
[[nodiscard]] ToolResult gmail_unread_count(const ReadContext& context);

// Whether `value` can be written as JSON text (all its texts UTF-8).
bool writable_json(const nlohmann::json& value);

} // namespace mirel_desktop_lib::agent_tools

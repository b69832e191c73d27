#pragma once
// A proposal tool (gmail_send, gmail_mark_read, calendar_create,
// calendar_update): the change is read from the model's arguments, reviewed
// by the user, and carried out exactly as reviewed.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "src/agent_tools/google/google_room.h"
#include "src/shell/app.h"

namespace mirel_desktop_lib::agent_tools {

[[nodiscard]] tl::expected<nlohmann::json, std::string> run_proposal(const GoogleRoom& room, const shell::AppHandle& app,
    std::string_view service, std::string_view operation, const nlohmann::json& arguments,
    const std::optional<std::string>& conversation_id, std::stop_token stop);

} // namespace mirel_desktop_lib::agent_tools

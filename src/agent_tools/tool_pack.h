#pragma once
// Which tools one chat turn offers the model. The caller supplies the access
// switches as they read now, the connection snapshot (when one was taken)
// and the result of the screen-recording preflight, so the choice itself is
// a pure function.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/agent_tools/tool_definitions.h"

namespace mirel_desktop_lib::agent_tools {

// The user's switches for the agent: screen capture, Gmail and Calendar.
struct AccessFlags {
    bool screen = false;
    bool gmail = false;
    bool calendar = false;
};

// One record of the connection snapshot: a Google service, its connected
// account (none when not connected) and the capabilities it granted.
struct ServiceConnection {
    std::string service;
    std::optional<std::string> account;
    Capabilities capabilities;
};

struct ToolPackInputs {
    AccessFlags access;
    // The snapshot in its own order (calendar before gmail); empty when none
    // was taken.
    std::vector<ServiceConnection> snapshot;
    // The page's enabled tool packs; nothing means no restriction.
    std::optional<std::vector<std::string>> tool_packs;
    bool screen_recording_granted = false;
};

// A snapshot is taken only when a Google service is switched on; with both
// off no Google tool can be offered and Connections is left alone.
bool needs_connection_snapshot(const AccessFlags& access);

// The part of a tool name before its first "_" (the whole name without one).
std::string_view service_prefix(std::string_view tool_name);

// True only for "gmail" while the gmail switch is on and "calendar" while
// the calendar switch is on.
bool service_tool_allowed(const AccessFlags& access, std::string_view service);

// The turn's tools: the Google tools of every connected record, filtered by
// the switches and the tool packs, then calculate, then capture_screen when
// the screen switch is on and the preflight granted access.
ToolDefinitions build_tool_pack(const ToolPackInputs& inputs);

} // namespace mirel_desktop_lib::agent_tools

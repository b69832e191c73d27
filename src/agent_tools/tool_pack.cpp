/*
 * Chooses the tools a turn offers. Google tools from the snapshot are kept only when the switch
 * for their name's prefix is on and, if a pack list is given, the list names that prefix.
 * Calculate is always added after them. capture_screen comes last, only when the screen switch and
 * the preflight both allow it.
 */
#include "src/agent_tools/tool_pack.h"

#include <algorithm>

namespace mirel_desktop_lib::agent_tools {

bool needs_connection_snapshot(const AccessFlags& access)
{
    return access.gmail || access.calendar;
}

std::string_view service_prefix(std::string_view tool_name)
{
    // find gives npos when there is no '_', and substr clamps the length, so the whole name is
    // returned; "gmail_search" gives "gmail".
    return tool_name.substr(0, tool_name.find('_'));
}

bool service_tool_allowed(const AccessFlags& access, std::string_view service)
{
    return (service == "gmail" && access.gmail) || (service == "calendar" && access.calendar);
}

ToolDefinitions build_tool_pack(const ToolPackInputs& inputs)
{
    ToolDefinitions pack;
    if (needs_connection_snapshot(inputs.access)) {
        for (const ServiceConnection& record : inputs.snapshot) {
            for (nlohmann::json& tool : build_service_tools(record.service, record.account, record.capabilities)) {
                // A tool with no name gets the prefix "", which no switch allows, so it is
                // dropped.
                std::string_view prefix = service_prefix(tool_name(tool).value_or(""));
                if (!service_tool_allowed(inputs.access, prefix))
                    continue;
                if (inputs.tool_packs
                    && std::find(inputs.tool_packs->begin(), inputs.tool_packs->end(), prefix)
                        == inputs.tool_packs->end())
                    continue;
                pack.push_back(std::move(tool));
            }
        }
    }
    pack.push_back(calculate_definition());
    if (inputs.access.screen && inputs.screen_recording_granted)
        pack.push_back(capture_screen_definition());
    return pack;
}

} // namespace mirel_desktop_lib::agent_tools

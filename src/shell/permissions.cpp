/*
 * Refuses a command only when its name starts with "plugin:" and no allowed entry names both that
 * exact command and the calling window; any other command passes.
 */
#include "src/shell/permissions.h"

#include <algorithm>

#include "src/sentences.h"

namespace mirel_desktop_lib::shell {

tl::expected<void, std::string> check_permission(
    const PermissionTable& table, std::string_view command, std::string_view window)
{
    if (!command.starts_with("plugin:"))
        return {};
    for (const auto& entry : table.allowed) {
        if (entry.command == command && std::ranges::find(entry.windows, window) != entry.windows.end())
            return {};
    }
    return tl::make_unexpected(sentences::command_not_allowed(command, window));
}

} // namespace mirel_desktop_lib::shell

#pragma once
// Whether a window's page may call a command. The shell's own plug-ins'
// commands ("plugin:<plug-in>|<command>") are allowed only where the
// context's table grants them to the window; the program's own commands are
// never refused here (their handlers check what they need).

#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "src/shell/context.h"

namespace mirel_desktop_lib::shell {

[[nodiscard]] tl::expected<void, std::string> check_permission(
    const PermissionTable& table, std::string_view command, std::string_view window);

} // namespace mirel_desktop_lib::shell

#pragma once
// The eight commands the dispatcher answers itself. Each is short and never
// waits for the network or the local model: it records a fact, signals a
// cancel, forwards a message, asks for a permission or touches one folder.

#include "src/shell/arguments.h"
#include "src/shell/command.h"
#include "src/shell/resolver.h"

namespace mirel_desktop_lib {

[[nodiscard]] mirel_desktop_lib::shell::Answer close_conversation(const mirel_desktop_lib::shell::CommandCall& call, const mirel_desktop_lib::shell::Arguments& args);
[[nodiscard]] mirel_desktop_lib::shell::Answer cancel_model_operation(const mirel_desktop_lib::shell::CommandCall& call);
[[nodiscard]] mirel_desktop_lib::shell::Answer notch_message(const mirel_desktop_lib::shell::CommandCall& call, const mirel_desktop_lib::shell::Arguments& args);
[[nodiscard]] mirel_desktop_lib::shell::Answer update_activity(const mirel_desktop_lib::shell::CommandCall& call, const mirel_desktop_lib::shell::Arguments& args);
[[nodiscard]] mirel_desktop_lib::shell::Answer screen_permission(const mirel_desktop_lib::shell::CommandCall& call, const mirel_desktop_lib::shell::Arguments& args);
[[nodiscard]] mirel_desktop_lib::shell::Answer media_clear(const mirel_desktop_lib::shell::CommandCall& call, const mirel_desktop_lib::shell::Arguments& args);
[[nodiscard]] mirel_desktop_lib::shell::Answer google_cancel(const mirel_desktop_lib::shell::CommandCall& call);
[[nodiscard]] mirel_desktop_lib::shell::Answer plugin_download_folder(const mirel_desktop_lib::shell::CommandCall& call);

} // namespace mirel_desktop_lib

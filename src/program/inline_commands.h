#pragma once
// The eight commands the dispatcher answers itself. Each is short and never
// waits for the network or the local model: it records a fact, signals a
// cancel, forwards a message, asks for a permission or touches one folder.

#include "src/shell/arguments.h"
#include "src/shell/command.h"
#include "src/shell/resolver.h"

namespace mirel_desktop_lib {

[[nodiscard]] mirel::shell::Answer close_conversation(const mirel::shell::CommandCall& call, const mirel::shell::Arguments& args);
[[nodiscard]] mirel::shell::Answer cancel_model_operation(const mirel::shell::CommandCall& call);
[[nodiscard]] mirel::shell::Answer notch_message(const mirel::shell::CommandCall& call, const mirel::shell::Arguments& args);
[[nodiscard]] mirel::shell::Answer update_activity(const mirel::shell::CommandCall& call, const mirel::shell::Arguments& args);
[[nodiscard]] mirel::shell::Answer screen_permission(const mirel::shell::CommandCall& call, const mirel::shell::Arguments& args);
[[nodiscard]] mirel::shell::Answer media_clear(const mirel::shell::CommandCall& call, const mirel::shell::Arguments& args);
[[nodiscard]] mirel::shell::Answer google_cancel(const mirel::shell::CommandCall& call);
[[nodiscard]] mirel::shell::Answer plugin_download_folder(const mirel::shell::CommandCall& call);

} // namespace mirel_desktop_lib

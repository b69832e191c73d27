#pragma once
// The eight commands the dispatcher answers itself. Each is short and never
// waits for the network or the local model: it records a fact, signals a
// cancel, forwards a message, asks for a permission or touches one folder.

#include "src/activity/activity.h"
#include "src/connections/connections.h"
#include "src/model_service/closed_conversations.h"
#include "src/model_service/runtime.h"
#include "src/notch/notch.h"
#include "src/shell/arguments.h"
#include "src/shell/command.h"
#include "src/shell/resolver.h"

namespace mirel_desktop_lib {

[[nodiscard]] mirel_desktop_lib::shell::Answer close_conversation(
    ClosedConversations& closed, Runtime& runtime, const mirel_desktop_lib::shell::Arguments& args);
[[nodiscard]] mirel_desktop_lib::shell::Answer cancel_model_operation(Runtime& runtime);
[[nodiscard]] mirel_desktop_lib::shell::Answer notch_message(
    notch::Notch& notch, const mirel_desktop_lib::shell::CommandCall& call, const mirel_desktop_lib::shell::Arguments& args);
[[nodiscard]] mirel_desktop_lib::shell::Answer update_activity(
    activity::Activity& activity, const mirel_desktop_lib::shell::CommandCall& call, const mirel_desktop_lib::shell::Arguments& args);
[[nodiscard]] mirel_desktop_lib::shell::Answer screen_permission(const mirel_desktop_lib::shell::CommandCall& call, const mirel_desktop_lib::shell::Arguments& args);
[[nodiscard]] mirel_desktop_lib::shell::Answer media_clear(const mirel_desktop_lib::shell::CommandCall& call, const mirel_desktop_lib::shell::Arguments& args);
[[nodiscard]] mirel_desktop_lib::shell::Answer google_cancel(connections::Connections& connections);
[[nodiscard]] mirel_desktop_lib::shell::Answer plugin_download_folder(const mirel_desktop_lib::shell::CommandCall& call);

} // namespace mirel_desktop_lib

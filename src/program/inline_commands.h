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

[[nodiscard]] shell::Answer close_conversation(
    ClosedConversations& closed, Runtime& runtime, const shell::Arguments& args);
[[nodiscard]] shell::Answer cancel_model_operation(Runtime& runtime);
[[nodiscard]] shell::Answer notch_message(
    notch::Notch& notch, const shell::CommandCall& call, const shell::Arguments& args);
[[nodiscard]] shell::Answer update_activity(
    activity::Activity& activity, const shell::CommandCall& call, const shell::Arguments& args);
[[nodiscard]] shell::Answer screen_permission(const shell::CommandCall& call, const shell::Arguments& args);
[[nodiscard]] shell::Answer media_clear(const shell::CommandCall& call, const shell::Arguments& args);
[[nodiscard]] shell::Answer google_cancel(connections::Connections& connections);
[[nodiscard]] shell::Answer plugin_download_folder(const shell::CommandCall& call);

} // namespace mirel_desktop_lib

#pragma once
// The desktop's long-lived states, made once at start-up (register_states in
// run.h) and never destroyed while the program runs. Each room is handed the
// states it takes where it is built: the command table binds every command
// to its own, the widget channel takes what is in progress and the access
// switches, and its handlers theirs. None is looked up by type.

#include <memory>

#include "src/activity/activity.h"
#include "src/agent_tools/approvals.h"
#include "src/agent_tools/google/google_room.h"
#include "src/attachments/sessions.h"
#include "src/connections/connections.h"
#include "src/model_service/closed_conversations.h"
#include "src/model_service/model_request.h"
#include "src/model_service/runtime.h"
#include "src/notch/access.h"
#include "src/notch/notch.h"
#include "src/plugins/downloads.h"
#include "src/screen_tool/capture_ready.h"
#include "src/screen_tool/screen_room.h"
#include "src/updates/updates.h"

namespace mirel_desktop_lib {

struct DesktopStates {
    std::shared_ptr<ClosedConversations> closed_conversations = std::make_shared<ClosedConversations>();
    std::shared_ptr<updates::Updates> updates = std::make_shared<updates::Updates>();
    std::shared_ptr<activity::Activity> activity = std::make_shared<activity::Activity>();
    std::shared_ptr<Runtime> runtime = std::make_shared<Runtime>();
    std::shared_ptr<connections::Connections> connections = std::make_shared<connections::Connections>();
    std::shared_ptr<attachment_sessions::Sessions> sessions = std::make_shared<attachment_sessions::Sessions>();
    std::shared_ptr<agent_tools::Approvals> approvals = std::make_shared<agent_tools::Approvals>();
    std::shared_ptr<screen_tool::CaptureReady> capture_ready = std::make_shared<screen_tool::CaptureReady>();
    std::shared_ptr<notch::Notch> notch;
    std::shared_ptr<global_access::Access> access = std::make_shared<global_access::Access>();
    std::shared_ptr<plugins::Downloads> downloads = std::make_shared<plugins::Downloads>();

    // The model service's room: the client's state and the closed conversations.
    ModelService model_service() const { return {*runtime, *closed_conversations}; }
    // The screen tool's room.
    screen_tool::ScreenRoom screen_room() const { return {*capture_ready, *access, *notch}; }
    // The agent's Google tools' room.
    agent_tools::GoogleRoom google_room() const
    {
        return {*connections, *approvals, *access, *closed_conversations, *notch};
    }
};

} // namespace mirel_desktop_lib

#pragma once
// What the agent's Google tools take: the connections and their pending
// review, the one open review of a proposed change (and the clock that times
// it), the switches of the widget's menu, the closed conversations, and the
// widget's channel that shows and dismisses reviews.

#include "src/agent_tools/approvals.h"
#include "src/connections/connections.h"
#include "src/model_service/closed_conversations.h"
#include "src/notch/access.h"
#include "src/notch/notch.h"

namespace mirel_desktop_lib::agent_tools {

struct GoogleRoom {
    connections::Connections& connections;
    Approvals& approvals;
    const global_access::Access& access;
    const ClosedConversations& closed;
    notch::Notch& notch;
};

} // namespace mirel_desktop_lib::agent_tools

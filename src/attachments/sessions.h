#pragma once
// The agents answering right now, each with the files attached to its turn;
// one answer per agent at a time. The chat command starts a session once the
// message's files are checked, the tool loop copies them out for every model
// round, and the session ends when the command's guard goes away, however the
// answer ends.

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "src/attachments/attachments.h"

namespace mirel_desktop_lib::attachment_sessions {

// What one answer holds: the attachment paths as the chat command received
// them, and the files as they were checked then.
struct SessionRecord {
    std::vector<std::string> paths;
    attachments::AttachmentList attachments;
};

struct Sessions {
    std::mutex mutex;
    std::map<std::string, SessionRecord, std::less<>> answering; // agent id -> its answer in progress
};

class SessionGuard;

// Records the answer of `agent_id`. The check for a running answer and the
// insert happen under one hold of the lock, so two chats of one agent can
// never both start; the second gets "This agent is already responding." and
// its record is dropped.
[[nodiscard]] tl::expected<SessionGuard, std::string> start_response_session(
    Sessions& sessions, std::string_view agentId, SessionRecord record);

// Ends the guard's session (its release; the destructor does the same).
// Releasing twice does nothing more.
void end_response_session(SessionGuard& guard);

// The attachments of the agent's answer in progress, copied out; none when
// the agent has no session.
attachments::AttachmentList session_attachments(Sessions& sessions, std::string_view agentId);

// Held while an answer runs; ends its session when released. Move-only.
class SessionGuard {
public:
    SessionGuard(SessionGuard&& other) noexcept;
    SessionGuard& operator=(SessionGuard&& other) noexcept;
    SessionGuard(const SessionGuard&) = delete;
    SessionGuard& operator=(const SessionGuard&) = delete;
    ~SessionGuard();

    const std::string& agent_id() const { return agentId_; }

private:
    friend tl::expected<SessionGuard, std::string> start_response_session(Sessions&, std::string_view, SessionRecord);
    friend void end_response_session(SessionGuard& guard);
    SessionGuard(Sessions& sessions, std::string agentId) : sessions_(&sessions), agentId_(std::move(agentId)) {}

    Sessions* sessions_; // null once released or moved from
    std::string agentId_;
};

} // namespace mirel_desktop_lib::attachment_sessions

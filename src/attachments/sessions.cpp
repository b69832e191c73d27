/*
 * Tracks one answering session per agent in a map guarded by a mutex. Starting a session checks
 * and inserts under a single lock and returns a move-only guard. Release, move assignment and the
 * destructor all end the session by nulling the guard's pointer first, so it ends once. Readers
 * copy attachments out under the lock.
 */
#include "src/attachments/sessions.h"

#include <utility>

#include "src/sentences.h"

namespace mirel_desktop_lib::attachment_sessions {

tl::expected<SessionGuard, std::string> start_response_session(
    Sessions& sessions, std::string_view agentId, SessionRecord record)
{
    std::lock_guard lock(sessions.mutex);
    if (sessions.answering.find(agentId) != sessions.answering.end())
        return tl::make_unexpected(std::string(sentences::kAgentAlreadyResponding));
    sessions.answering.emplace(std::string(agentId), std::move(record));
    return SessionGuard(sessions, std::string(agentId));
}

void end_response_session(SessionGuard& guard)
{
    // Clearing the pointer first makes a second release, or a release after a move, return at
    // once.
    Sessions* sessions = std::exchange(guard.sessions_, nullptr);
    if (!sessions)
        return;
    SessionRecord ended;
    {
        std::lock_guard lock(sessions->mutex);
        auto it = sessions->answering.find(guard.agentId_);
        if (it == sessions->answering.end())
            return;
        ended = std::move(it->second);
        sessions->answering.erase(it);
    }
    // `ended` (up to four files of 20 MB) is freed here, outside the lock.
}

attachments::AttachmentList session_attachments(Sessions& sessions, std::string_view agentId)
{
    std::lock_guard lock(sessions.mutex);
    auto it = sessions.answering.find(agentId);
    if (it == sessions.answering.end())
        return {};
    // Returned as a copy, so the caller can use the files after the lock drops and after the
    // session ends.
    return it->second.attachments;
}

SessionGuard::SessionGuard(SessionGuard&& other) noexcept
    : sessions_(std::exchange(other.sessions_, nullptr))
    , agentId_(std::move(other.agentId_))
{
}

SessionGuard& SessionGuard::operator=(SessionGuard&& other) noexcept
{
    if (this != &other) {
        // The session this guard held ends before it takes over the other guard's session, as the
        // a-and-b test shows.
        end_response_session(*this);
        sessions_ = std::exchange(other.sessions_, nullptr);
        agentId_ = std::move(other.agentId_);
    }
    return *this;
}

SessionGuard::~SessionGuard()
{
    end_response_session(*this);
}

} // namespace mirel_desktop_lib::attachment_sessions

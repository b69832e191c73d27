/*
 * Tests the one-answer-per-agent rule and that a refused start leaves the running record alone.
 * They also cover repeated release, every way a guard ends its session (scope exit, move,
 * assignment), and that concurrent starts for one agent let exactly one through.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "src/attachments/sessions.h"

namespace mirel_desktop_lib::attachment_sessions {
namespace {

using attachments::Attachment;

SessionRecord record_with(const std::string& name)
{
    // Each record holds one text attachment named after the file, so a test can tell by that name
    // which record a session kept.
    return {{"/tmp/" + name}, {Attachment{name, "text/plain", "hi"}}};
}

TEST(Sessions, OneAnswerPerAgentUntilItsGuardIsReleased)
{
    Sessions sessions;
    auto first = start_response_session(sessions, "agent-a", record_with("a.txt"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->agent_id(), "agent-a");

    auto second = start_response_session(sessions, "agent-a", record_with("other.txt"));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "This agent is already responding.");
    // The refused record is dropped: the running answer keeps its own files.
    auto kept = session_attachments(sessions, "agent-a");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].name, "a.txt");

    auto other = start_response_session(sessions, "agent-b", record_with("b.txt"));
    ASSERT_TRUE(other) << "sessions of different agents coexist";
    EXPECT_EQ(session_attachments(sessions, "agent-b")[0].name, "b.txt");

    end_response_session(*first);
    EXPECT_TRUE(session_attachments(sessions, "agent-a").empty());
    end_response_session(*first); // a second release changes nothing
    // Only agent-b's session remains.
    EXPECT_EQ(sessions.answering.size(), 1u);

    auto again = start_response_session(sessions, "agent-a", record_with("c.txt"));
    ASSERT_TRUE(again);
    EXPECT_EQ(session_attachments(sessions, "agent-a")[0].name, "c.txt");
}

TEST(Sessions, GuardEndsTheSessionHoweverItGoesAway)
{
    Sessions sessions;
    {
        // An empty record is enough, since the map entry is what is being tested.
        auto guard = start_response_session(sessions, "agent", {});
        ASSERT_TRUE(guard);
        EXPECT_EQ(sessions.answering.count("agent"), 1u);
    }
    EXPECT_TRUE(sessions.answering.empty());

    // A moved guard ends the session once, through its new owner.
    auto started = start_response_session(sessions, "agent", record_with("x.txt"));
    ASSERT_TRUE(started);
    std::optional<SessionGuard> moved(std::move(*started));
    // Assigning an error destroys the moved-from guard in place, and that must not end the
    // session.
    started = tl::make_unexpected(std::string("dropped"));
    EXPECT_EQ(sessions.answering.count("agent"), 1u) << "the moved-from guard released nothing";
    moved.reset();
    EXPECT_TRUE(sessions.answering.empty());

    // Assigning over a live guard ends the session it held.
    auto a = start_response_session(sessions, "a", {});
    auto b = start_response_session(sessions, "b", {});
    ASSERT_TRUE(a && b);
    *a = std::move(*b);
    EXPECT_EQ(sessions.answering.count("a"), 0u);
    EXPECT_EQ(sessions.answering.count("b"), 1u);
    EXPECT_EQ(a->agent_id(), "b");
}

TEST(Sessions, AnAgentWithoutASessionHasNoAttachments)
{
    Sessions sessions;
    EXPECT_TRUE(session_attachments(sessions, "nobody").empty());
}

TEST(Sessions, ConcurrentStartsOfOneAgentLetExactlyOneThrough)
{
    Sessions sessions;
    constexpr int kThreads = 8;
    std::atomic<int> started{0};
    std::atomic<int> refused{0};
    // Each thread writes only its own slot, so no lock is needed around the vector.
    std::vector<std::optional<SessionGuard>> guards(kThreads);
    {
        // The jthreads join at the end of this block, so the counts below are final. The one
        // winning guard lives on in guards until the test ends.
        std::vector<std::jthread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                // All eight threads race for the same agent id with different records.
                auto guard = start_response_session(sessions, "agent", record_with(std::to_string(i) + ".txt"));
                if (guard) {
                    ++started;
                    guards[static_cast<std::size_t>(i)].emplace(std::move(*guard));
                } else {
                    EXPECT_EQ(guard.error(), "This agent is already responding.");
                    ++refused;
                }
            });
        }
    }
    EXPECT_EQ(started, 1);
    EXPECT_EQ(refused, kThreads - 1);
}

} // namespace
} // namespace mirel_desktop_lib::attachment_sessions

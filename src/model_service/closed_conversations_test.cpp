/*
 * Checks the 256-entry bound, the single first-position copy of a repeated id, and the rule that
 * ids are measured in bytes.
 */
#include <gtest/gtest.h>

#include "src/model_service/closed_conversations.h"

namespace mirel_desktop_lib {
namespace {

TEST(ClosedConversations, ForgetsTheOldestBeyond256)
{
    ClosedConversations closed;
    // 257 closes push out exactly one id, the first, which leaves ids 1 through 256.
    for (int i = 0; i < 257; ++i)
        closed.close("conversation-" + std::to_string(i));
    EXPECT_FALSE(closed.contains("conversation-0"));
    EXPECT_TRUE(closed.contains("conversation-1"));
    EXPECT_TRUE(closed.contains("conversation-256"));
    EXPECT_EQ(closed.snapshot().size(), 256u);
}

TEST(ClosedConversations, KeepsOneCopyAtItsFirstPosition)
{
    ClosedConversations closed;
    closed.close("a");
    closed.close("b");
    // Closing a again keeps the order a, b rather than moving a to the end.
    closed.close("a");
    EXPECT_EQ(closed.snapshot(), (std::vector<std::string>{"a", "b"}));
}

TEST(ClosedConversations, IdsAreOneTo100Bytes)
{
    EXPECT_FALSE(ClosedConversations::is_valid_id(""));
    EXPECT_TRUE(ClosedConversations::is_valid_id("x"));
    EXPECT_TRUE(ClosedConversations::is_valid_id(std::string(100, 'x')));
    // 101 bytes is one past kMaxIdBytes.
    EXPECT_FALSE(ClosedConversations::is_valid_id(std::string(101, 'x')));
    // Bytes, not characters: 34 three-byte characters are 102 bytes.
    std::string wide;
    for (int i = 0; i < 34; ++i)
        wide += "\xe2\x82\xac";
    EXPECT_FALSE(ClosedConversations::is_valid_id(wide));
}

} // namespace
} // namespace mirel_desktop_lib

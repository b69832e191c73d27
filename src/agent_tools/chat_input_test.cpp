/*
 * Tests the conversation limits at their exact edges, the role rules and the screen-phrase search.
 * Errors are compared against literal copies of the sentences, so any change of wording shows up
 * as a failure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/agent_tools/chat_input.h"

namespace mirel_desktop_lib::agent_tools {
namespace {

std::string outcome(const std::vector<Message>& messages)
{
    auto checked = check_conversation(messages);
    return checked ? "ok" : checked.error();
}

constexpr const char* kTooLarge = "This conversation is too large. Start a new chat or shorten your message.";
constexpr const char* kRoles = "Invalid message roles.";

TEST(CheckConversation, BoundsCountAndBytes)
{
    // 100 messages of 1,000 content bytes each: exactly 100,000.
    std::vector<Message> full(100, Message{"user", std::string(1000, 'a')});
    EXPECT_EQ(outcome(full), "ok");
    auto oneByteMore = full;
    oneByteMore.back().content += "a";
    EXPECT_EQ(outcome(oneByteMore), kTooLarge);
    auto oneMessageMore = full;
    // Emptying the first message brings the byte total to 99,000. The extra 101st message
    // therefore trips only the count limit, not the byte limit.
    oneMessageMore.front().content.clear();
    oneMessageMore.push_back({"user", ""});
    EXPECT_EQ(outcome(oneMessageMore), kTooLarge);
    // An empty list is rejected by the first check, before messages.back() would be read.
    EXPECT_EQ(outcome({}), kTooLarge);
    // Roles are not counted.
    EXPECT_EQ(outcome({{std::string(200'000, 'r'), "x"}, {"user", "hi"}}), kRoles);
}

TEST(CheckConversation, NeedsKnownRolesAndAUserLast)
{
    // Each failing case breaks exactly one rule: the last role is not "user", a role differs only
    // in case, a role is unknown, or a role has a trailing space.
    const std::vector<std::pair<std::vector<Message>, std::string>> cases{
        {{{"system", "s"}, {"assistant", "a"}, {"user", "u"}}, "ok"},
        {{{"user", "u"}, {"assistant", "a"}}, kRoles},
        {{{"User", "u"}, {"user", "u"}}, kRoles},
        {{{"tool", "t"}, {"user", "u"}}, kRoles},
        {{{"user ", "u"}}, kRoles},
    };
    for (const auto& [messages, expected] : cases)
        EXPECT_EQ(outcome(messages), expected) << messages.front().role;
}

TEST(ScreenQuestion, FindsThePhrasesAfterFullLowerCasing)
{
    // The negative cases show that the bare word "screen" is not enough; one of the listed phrases
    // must appear.
    const std::vector<std::pair<std::string, bool>> cases{
        {"What is ON MY SCREEN?", true},
        {"anything on my screens", true},
        {"Take a SCREENSHOT please", true},
        {"what's on-screen", true},
        {"Can You See this", true},
        {"look at this", false},
        {"screen time tips", false},
        {"", false},
        // U+0130 lower-cases to "i" and a combining dot, which breaks the phrase.
        {"ON SCREEN \xC4\xB0", true},
        {"\xC4\xB0N SCREEN", false},
    };
    for (const auto& [prompt, expected] : cases)
        EXPECT_EQ(is_screen_question(prompt), expected) << prompt;
}

} // namespace
} // namespace mirel_desktop_lib::agent_tools

// The chat command's own checks, before and around the tool loop; the turns
// that reach the model are tested with the whole program.

#include <gtest/gtest.h>

#include <string>

#include "src/attachments/sessions.h"
#include "src/program/testing/test_app.h"
#include "src/sentences.h"

namespace mirel_desktop_lib {
namespace {

using nlohmann::json;
namespace text = mirel_desktop_lib::sentences;

constexpr const char* kModel = "LiquidAI/LFM3-Omni-2B-GGUF";

json message(const std::string& role, const std::string& content)
{
    return {{"role", role}, {"content", content}};
}

json chat_args(json messages, std::string model = "another/model")
{
    return {{"model", std::move(model)}, {"messages", std::move(messages)}};
}

json with_context(json args, json files = nullptr)
{
    args["conversationContext"] = {{"agentId", "agent-1"}, {"conversationId", "tab-1"}};
    if (!files.is_null())
        args["mediaConfig"] = {{"files", std::move(files)}};
    return args;
}

TEST(ChatCommand, ChecksTheConversationBeforeAnythingElse)
{
    testing::TestApp t;
    json hundred = json::array();
    for (int i = 0; i < 99; ++i)
        hundred.push_back(message("assistant", std::string(1'000, 'a')));
    hundred.push_back(message("user", std::string(1'000, 'u')));
    json hundred_and_one = hundred;
    hundred_and_one.insert(hundred_and_one.begin(), message("system", ""));
    json one_byte_more = hundred;
    one_byte_more[0]["content"] = std::string(1'001, 'a');

    struct Case {
        const char* name;
        json args;
        std::string_view sentence;
    };
    std::vector<Case> cases{
        {"no message", chat_args(json::array()), text::kConversationTooLarge},
        {"101 messages", chat_args(hundred_and_one), text::kConversationTooLarge},
        {"100,001 content bytes", chat_args(one_byte_more), text::kConversationTooLarge},
        // 100 messages and 100,000 bytes pass, and the turn goes on to the model check.
        {"100 messages of 100,000 bytes", chat_args(hundred), text::kChooseLocalModel},
        {"last message from the assistant", chat_args(json::array({message("user", "a"), message("assistant", "b")})),
            text::kInvalidMessageRoles},
        {"a role in capitals", chat_args(json::array({message("User", "a"), message("user", "b")})),
            text::kInvalidMessageRoles},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = t.invoke("chat", c.args);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), c.sentence);
    }
}

TEST(ChatCommand, RefusesAClosedConversation)
{
    testing::TestApp t;
    ASSERT_TRUE(t.invoke("close_conversation", {{"conversationId", "tab-1"}}));
    auto answer = t.invoke("chat", with_context(chat_args(json::array({message("user", "hi")}), kModel)));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), text::kConversationClosed);
}

TEST(ChatCommand, KeepsOneAnswerPerAgent)
{
    testing::TestApp t;
    auto& sessions = *t.states.sessions;
    auto running = attachment_sessions::start_response_session(sessions, "agent-1", {});
    ASSERT_TRUE(running);

    json prompt = json::array({message("user", "hi")});
    // An empty file list still asks for the agent's session.
    auto second = t.invoke("chat", with_context(chat_args(prompt), json::array()));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), text::kAgentAlreadyResponding);

    // Without a media configuration no session is asked for.
    auto without_media = t.invoke("chat", with_context(chat_args(prompt)));
    ASSERT_FALSE(without_media);
    EXPECT_EQ(without_media.error(), text::kChooseLocalModel);

    // A turn that failed after its session started has ended it again.
    attachment_sessions::end_response_session(*running);
    auto failed = t.invoke("chat", with_context(chat_args(prompt), json::array()));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), text::kChooseLocalModel);
    EXPECT_TRUE(attachment_sessions::start_response_session(sessions, "agent-1", {}));
}

TEST(ChatCommand, ChecksAttachmentsOnlyWithAConversation)
{
    testing::TestApp t;
    json five = json::array({"/a", "/b", "/c", "/d", "/e"});
    json prompt = json::array({message("user", "hi")});

    auto attached = t.invoke("chat", with_context(chat_args(prompt), five));
    ASSERT_FALSE(attached);
    EXPECT_EQ(attached.error(), text::kTooManyAttachments);

    json without_context = chat_args(prompt);
    without_context["mediaConfig"] = {{"files", five}};
    auto ignored = t.invoke("chat", without_context);
    ASSERT_FALSE(ignored);
    EXPECT_EQ(ignored.error(), text::kChooseLocalModel);
}

TEST(ChatCommand, RejectsMalformedArgumentsWithTheShellsError)
{
    testing::TestApp t;
    auto answer = t.invoke("chat", {{"model", kModel}, {"messages", json::array({{{"role", "user"}}})}});
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().find("invalid args `messages` for command `chat`"), std::string::npos) << answer.error();
}

} // namespace
} // namespace mirel_desktop_lib

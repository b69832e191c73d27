/*
 * Unit tests for the model-round helpers: the model check, the chat request object, picking out
 * the assistant message, the reply text and the context-usage payload. Each test feeds literal
 * JSON or structs. It then compares either the compact JSON text or the error sentence. A change
 * in key names, key order, defaults or sentences therefore fails here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json/json_lines.h"
#include "src/agent_tools/model_round.h"

namespace mirel_desktop_lib::agent_tools {
namespace {

using nlohmann::json;

// Only the exact model id passes. A lower-cased copy and the empty text both get the settings
// sentence, so the comparison is byte for byte.
TEST(ChatModel, AcceptsOnlyTheOmniModel)
{
    EXPECT_TRUE(check_chat_model("LiquidAI/LFM3-Omni-2B-GGUF"));
    EXPECT_EQ(check_chat_model("liquidai/lfm3-omni-2b-gguf").error(), "Choose a downloaded local model in Settings.");
    EXPECT_EQ(check_chat_model("").error(), "Choose a downloaded local model in Settings.");
}

TEST(ChatRequest, ListsItsMembersSorted)
{
    // The one conversation id fills both conversationID and audioRequestID. The compact text lists
    // the request keys in ascending order.
    ChatRound round{.conversation_id = "tab-1", .model = "m", .messages_json = "[]", .tools_json = "[]",
        .images = {"data:image/png;base64,AA=="}, .media_message_index = 2};
    EXPECT_EQ(mirel::toCompactJson(chat_request(round)),
        R"({"action":"chat","audioRequestID":"tab-1","conversationID":"tab-1","images":["data:image/png;base64,AA=="],)"
        R"("mediaMessageIndex":2,"messagesJSON":"[]","model":"m","toolsJSON":"[]"})");
    // Without a conversation id both id keys are present and null, not dropped. images is an empty
    // array and mediaMessageIndex comes out as 0.
    ChatRound none{.model = "m", .messages_json = "[]", .tools_json = "[]"};
    EXPECT_EQ(mirel::toCompactJson(chat_request(none)),
        R"({"action":"chat","audioRequestID":null,"conversationID":null,"images":[],"mediaMessageIndex":0,)"
        R"("messagesJSON":"[]","model":"m","toolsJSON":"[]"})");
}

TEST(AssistantMessage, NeedsAnObjectWithTheAssistantRole)
{
    json good = json::parse(R"({"message":{"role":"assistant","content":"hi"}})");
    auto message = assistant_message(good);
    ASSERT_TRUE(message);
    // The value inside the expected is dereferenced once more to reach the message object.
    EXPECT_EQ((**message)["content"], "hi");
    // None of these is an object message with role assistant: no message, a text message, the user
    // role, no role, a bare text and null. All give the same sentence.
    for (const char* text : {R"({})", R"({"message":"hi"})", R"({"message":{"role":"user"}})",
             R"({"message":{"content":"hi"}})", R"("text")", R"(null)"}) {
        EXPECT_EQ(assistant_message(json::parse(text)).error(), "Invalid local model response.") << text;
    }
}

TEST(ReplyText, NeedsACharacterOtherThanWhiteSpaceAndKeepsTheTextWhole)
{
    // Spaces around the text are kept, not trimmed.
    EXPECT_EQ(reply_text(json{{"content", "  hi  "}}).value(), "  hi  ");
    // Failing cases are newlines and spaces only, the empty text, a number, no content at all, and
    // a text of escaped non-ASCII bytes.
    for (const json& message : {json{{"content", " \n \n"}}, json{{"content", ""}}, json{{"content", 5}},
             json::object(), json{{"content", "\xC2\xA0\xE2\x80\x83"}}}) {
        EXPECT_EQ(reply_text(message).error(), "The model returned no text.") << message.dump();
    }
}

TEST(ContextUsage, NeedsAConversationAndWholeNonNegativeCounts)
{
    json result = json::parse(R"({"usage":{"total_tokens":120},"contextSize":4096})");
    // tokens comes from usage.total_tokens and limit from contextSize. The payload keys appear
    // sorted.
    auto payload = context_usage_payload(result, std::string("tab-1"), "m");
    ASSERT_TRUE(payload);
    EXPECT_EQ(mirel::toCompactJson(*payload), R"({"conversationId":"tab-1","limit":4096,"model":"m","tokens":120})");

    // With no conversation id there is no payload, even when the counts are good.
    EXPECT_FALSE(context_usage_payload(result, std::nullopt, "m"));
    // Rejected, in order: usage missing, total_tokens missing, negative, fractional, contextSize
    // missing, contextSize as a text, and usage that is not an object.
    for (const char* text : {R"({"contextSize":4096})", R"({"usage":{},"contextSize":4096})",
             R"({"usage":{"total_tokens":-1},"contextSize":4096})", R"({"usage":{"total_tokens":1.5},"contextSize":4096})",
             R"({"usage":{"total_tokens":1}})", R"({"usage":{"total_tokens":1},"contextSize":"4096"})",
             R"({"usage":5,"contextSize":4096})"}) {
        EXPECT_FALSE(context_usage_payload(json::parse(text), std::string("tab-1"), "m")) << text;
    }
}

} // namespace
} // namespace mirel_desktop_lib::agent_tools
